// The product server's metadata catalogue under "/melody/metadata" (code/msg/data
// envelope): its own lookup, and the reports of metadata found at QQ Music, with the
// picture uploads the server asks for. Uploaded pictures land in the object storage of
// the melody module, so "/melody/oss/fetch/obj/url" hands them out like any cover.
import express from 'express'

export const PREFIX = '/melody/metadata'
export const UPLOAD = '/oss/upload'

function ok(res, data) {
  res.json({ code: 200, msg: 'success', data: data ?? null })
}

function fail(res, code, msg) {
  res.json({ code, msg, data: null })
}

export default function metadata() {
  let state
  const reset = () => {
    state = {
      next: 1,
      artists: new Map(), // ext_id → {artistId, artistName, key, hasPicture}
      albums: new Map(), // ext_id → {albumId, albumName, albumRelease, artistId, artistName, key, hasPicture}
      catalogue: [], // server candidates
      uploads: [], // {key, contentType, size}
    }
  }
  reset()

  const pictureKey = (kind, id) => `${kind}/${id}.png`

  function routes(app, ctx) {
    const uploadUrl = (key) => `${ctx.baseUrl()}${UPLOAD}/${encodeURIComponent(key)}`
    const r = express.Router()
    r.use(express.json({ limit: '1mb' }))

    r.post('/fa', (req, res) => {
      const name = String(req.body?.song_name ?? '').toLowerCase()
      if (!name) return fail(res, 400, '缺少song_name')
      ok(
        res,
        state.catalogue.filter((c) => {
          const n = c.songName.toLowerCase()
          return n.includes(name) || name.includes(n)
        }),
      )
    })

    r.post('/prat', (req, res) => {
      const { artist_name: artistName, ext_id: extId } = req.body ?? {}
      if (!artistName || !extId) return fail(res, 400, '参数错误')
      let a = state.artists.get(extId)
      if (!a) {
        const artistId = `ar${state.next++}`
        a = { artistId, artistName, key: pictureKey('artist', artistId), hasPicture: false }
        state.artists.set(extId, a)
      }
      ok(res, { exist: a.hasPicture, url: a.hasPicture ? '' : uploadUrl(a.key), key: a.key, artistId: a.artistId })
    })

    r.post('/pram', (req, res) => {
      const b = req.body ?? {}
      if (!b.ext_id || !b.album_name) return fail(res, 400, '参数错误')
      let a = state.albums.get(b.ext_id)
      if (!a) {
        const albumId = `al${state.next++}`
        a = {
          albumId,
          albumName: b.album_name,
          albumRelease: b.album_release ?? '',
          artistId: b.artist_id ?? '',
          artistName: b.artist_name ?? '',
          key: pictureKey('album', albumId),
          hasPicture: false,
        }
        state.albums.set(b.ext_id, a)
      }
      ok(res, { exist: a.hasPicture, url: a.hasPicture ? '' : uploadUrl(a.key), albumId: a.albumId, key: a.key })
    })

    r.post('/prao', (req, res) => {
      const b = req.body ?? {}
      if (!b.song_name || !b.album_id) return fail(res, 400, '参数错误')
      const known = state.catalogue.find((c) => c.extId === b.ext_id && b.ext_id)
      if (known) return ok(res, { songId: known.songId })
      const songId = `so${state.next++}`
      const ids = String(b.artist_ids ?? '').split(',')
      const names = String(b.artist_names ?? '').split(',')
      const album = [...state.albums.values()].find((a) => a.albumId === b.album_id)
      state.catalogue.push({
        songId,
        songName: b.song_name,
        album: {
          albumId: b.album_id,
          albumName: b.album_name,
          albumImg: b.album_img ?? '',
          albumRelease: b.album_release ?? '',
          artistId: album?.artistId ?? ids[0] ?? '',
          artistName: album?.artistName ?? names[0] ?? '',
        },
        artists: ids.map((artistId, i) => ({
          artistId,
          artistName: names[i] ?? '',
          artistImg: [...state.artists.values()].find((a) => a.artistId === artistId)?.key ?? '',
        })),
        duration: Number(b.duration) || 0,
        indexAlbum: Number(b.index_album) || 0,
        extId: b.ext_id ?? '',
        metadataFrom: 1,
      })
      ok(res, { songId })
    })
    app.use(PREFIX, r)

    // The upload address the reports hand out: the picture goes to object storage.
    app.put(`${UPLOAD}/:key`, express.raw({ type: () => true, limit: '20mb' }), async (req, res) => {
      const key = req.params.key
      const bytes = Buffer.isBuffer(req.body) ? req.body : Buffer.alloc(0)
      state.uploads.push({ key, contentType: req.get('content-type') ?? '', size: bytes.length })
      for (const x of [...state.artists.values(), ...state.albums.values()]) if (x.key === key) x.hasPicture = true
      await fetch(`${ctx.baseUrl()}/__control/melody/objects`, {
        method: 'PUT',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ key, base64: bytes.toString('base64'), contentType: req.get('content-type') }),
      }).catch(() => undefined)
      res.sendStatus(200)
    })
  }

  function control(router) {
    /** {songs: [server candidate]}: what the server's own lookup knows. */
    router.post('/catalogue', (req, res) => {
      state.catalogue.push(...(Array.isArray(req.body?.songs) ? req.body.songs : []))
      res.json({ songs: state.catalogue.length })
    })
    router.get('/catalogue', (req, res) => res.json(state.catalogue))
    router.get('/uploads', (req, res) => res.json(state.uploads))
  }

  // Uploads are bytes: the frame must not read them as text.
  return { name: 'metadata', routes, control, reset, unrecordedPrefix: UPLOAD }
}
