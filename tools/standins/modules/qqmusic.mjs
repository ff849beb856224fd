// QQ Music's web API: the desktop search on the unified API host, lyrics by song id on
// the lyric host, and album and singer pictures (real JPEG bytes), all under "/qqmusic".
// Tests put the songs it knows through its controls.
import express from 'express'

export const PREFIX = '/qqmusic'
const SEARCH_KEY = 'music.search.SearchCgiService.DoSearchForQQMusicDesktop'
/** A 16 × 16 orange JPEG: picture addresses serve real image bytes. */
export const PICTURE = Buffer.from(
  '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFAEBAAAAAAAAAAAAAAAAAAAABv/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ALgAOQv/2Q==',
  'base64',
)

/** A song as the search lists it; `lyric` (LRC text) is kept apart for the lyric host. */
function listed(song) {
  const { lyric, ...rest } = song
  void lyric
  return rest
}

export default function qqmusic() {
  let state
  const reset = () => {
    state = { songs: [] }
  }
  reset()

  /** Songs whose name, or a singer's name, occurs in the query (case ignored). */
  function search(query) {
    const q = String(query ?? '').toLowerCase()
    if (!q.trim()) return []
    return state.songs.filter(
      (s) =>
        q.includes(String(s.name).toLowerCase()) ||
        String(s.name).toLowerCase().includes(q) ||
        (s.singer ?? []).some((x) => x.name && q.includes(String(x.name).toLowerCase())),
    )
  }

  function routes(app) {
    const r = express.Router()
    r.post('/cgi-bin/musicu.fcg', (req, res) => {
      const call = req.body?.[SEARCH_KEY]
      const param = call?.param
      if (!req.body?.comm || !param) return res.json({ code: 500001 })
      const list = search(param.query)
        .slice(0, Number(param.num_per_page) || 10)
        .map(listed)
      res.json({
        code: 0,
        [SEARCH_KEY]: {
          code: 0,
          data: { body: { song: { list } }, meta: { query: param.query, sum: list.length } },
        },
      })
    })
    r.get('/lyric/fcgi-bin/fcg_query_lyric_new.fcg', (req, res) => {
      const song = state.songs.find((s) => s.mid === req.query.songmid)
      if (!song?.lyric) return res.json({ retcode: -1901, code: -1901, subcode: -1901 })
      res.json({
        retcode: 0,
        code: 0,
        subcode: 0,
        lyric: Buffer.from(song.lyric, 'utf8').toString('base64'),
        trans: '',
      })
    })
    r.get('/music/photo_new/:file', (req, res) => {
      if (!/^T00[12]R500x500M000.+\.jpg$/.test(req.params.file)) return res.sendStatus(404)
      res.type('image/jpeg').send(PICTURE)
    })
    app.use(PREFIX, r)
  }

  function control(router) {
    /** {songs: [{mid, name, interval, index_album, time_public, album: {mid, name}, singer: [{mid, name}], lyric?}]} */
    router.post('/songs', (req, res) => {
      const songs = Array.isArray(req.body?.songs) ? req.body.songs : []
      state.songs.push(...songs)
      res.json({ songs: state.songs.length })
    })
    router.get('/songs', (req, res) => res.json(state.songs))
  }

  return { name: 'qqmusic', routes, control, reset }
}
