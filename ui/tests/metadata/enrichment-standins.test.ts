// Enrichment of a local scan against the stand-ins of DashScope, QQ Music and the product
// server: every request goes through the (fake) host's HTTP facility as real HTTP.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { decodeBase64, encodeBase64 } from '../../src/host'
import type { FakeHost } from '../../src/host/fake'
import { setStandinsOverride } from '../../src/services/melody'
import { installMetadataServices } from '../../src/services/metadata/install'
import { lookupServices } from '../../src/services/scan'
import { standins, type Standins } from '../account/standins'
import { addFiles, openRig, type Rig } from '../scan/fixtures'

const KEY = 'sk-test0123456789abcdef0123456789ab'

/** The host's HTTP facility as real requests, bytes bodies included. */
function realHttp(host: FakeHost) {
  host.answer('plugin:http|fetch', async (a: Record<string, unknown>) => {
    const body: BodyInit | undefined = a.bodyBase64
      ? new Blob([decodeBase64(a.bodyBase64 as string) as Uint8Array<ArrayBuffer>])
      : ((a.body as string | null) ?? undefined)
    const res = await fetch(a.url as string, {
      method: a.method as string,
      headers: a.headers as [string, string][],
      body,
      signal: AbortSignal.timeout((a.timeoutMs as number) || 30000),
    }).catch(() => {
      throw `Couldn't connect to server`
    })
    return {
      status: res.status,
      statusText: res.statusText,
      url: res.url,
      headers: [...res.headers.entries()],
      body: encodeBase64(new Uint8Array(await res.arrayBuffer())),
    }
  })
}

const qqSong = (mid: string, name: string, singer: string, album: string) => ({
  mid,
  name,
  interval: 240,
  index_album: 1,
  time_public: '2003-07-31',
  album: { mid: `alb-${mid}`, name: album },
  singer: [{ mid: `sg-${singer}`, name: singer }],
})

describe('enrichment against the stand-ins', () => {
  let s: Standins
  let rig: Rig
  beforeAll(async () => (s = await standins()))
  afterAll(() => s.stop())
  beforeEach(async () => {
    await s.reset()
    await s.post('/dashscope', { apiKey: KEY })
    rig = await openRig()
    realHttp(rig.host)
    setStandinsOverride(s.url)
  })
  afterEach(async () => {
    setStandinsOverride(null)
    await rig.close()
  })

  const install = (config: Record<string, unknown> = { 'ai.apiKey': KEY }) =>
    installMetadataServices({
      config: () => ({ account: { accountId: rig.account }, ...config }) as never,
      melody: {
        post: async (path, params) => {
          const res = await fetch(`${s.url}/melody${path}`, {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify(params),
          })
          const e = (await res.json()) as { code: number; msg: string; data: unknown }
          if (e.code !== 200) throw e.msg
          return e.data as never
        },
      },
    })

  async function scanOne(fileName: string) {
    addFiles(rig.host, { [`/m/${fileName}.mp3`]: 10 })
    await rig.scan('/m', lookupServices())
    const [song] = await rig.storedAudios()
    return song
  }

  it('stores a song found only at QQ Music with the ids the server answers, pictures uploaded', async () => {
    await s.post('/qqmusic/songs', { songs: [qqSong('m1', '晴天', '周杰伦', '叶惠美')] })
    install()
    const song = await scanOne('周杰伦 - 晴天')
    expect(song).toMatchObject({
      songName: '晴天',
      artistNames: '周杰伦',
      albumName: '叶惠美',
      duration: 240,
      extId: 'm1',
      hasMetadata: true,
    })
    expect(song.songId).toMatch(/^so/)
    expect(song.albumId).toMatch(/^al/)
    expect(song.albumImg).toBe(`album/${song.albumId}.png`)
    const uploads =
      await s.get<{ key: string; size: number; contentType: string }[]>('/metadata/uploads')
    expect(uploads.map((u) => [u.key, u.contentType])).toEqual([
      [`artist/${song.artistIds}.png`, 'image/png'],
      [song.albumImg, 'image/png'],
    ])
    expect(uploads.every((u) => u.size > 100)).toBe(true)
    expect(await rig.albums.queryAlbums(1)).toHaveLength(1)
  })

  it('uses the server catalogue first and asks QQ Music nothing', async () => {
    await s.post('/metadata/catalogue', {
      songs: [
        {
          songId: 'own1',
          songName: '七里香',
          album: {
            albumId: 'A7',
            albumName: '七里香',
            albumImg: 'album/A7.png',
            albumRelease: '2004',
            artistId: 'R1',
            artistName: '周杰伦',
          },
          artists: [{ artistId: 'R1', artistName: '周杰伦', artistImg: 'artist/R1.png' }],
          duration: 299,
          indexAlbum: 1,
          extId: 'q7',
        },
      ],
    })
    install()
    const song = await scanOne('周杰伦 - 七里香')
    expect(song).toMatchObject({ songId: 'own1', albumId: 'A7', duration: 299, hasMetadata: true })
    expect(await s.requests({ path: '/qqmusic/*' })).toEqual([])
  })

  it.each([
    ['found nowhere', {}, null],
    [
      'the model refusing the key (401)',
      {},
      { status: 401, json: { error: { code: 'invalid_api_key' } } },
    ],
    ['the model rate-limited (429)', {}, { status: 429, json: { error: { code: 'Throttling' } } }],
    ['a malformed model answer', {}, { text: '<html>oops</html>', contentType: 'text/html' }],
    ['no AI key set', { 'ai.apiKey': null }, null],
  ])(
    'keeps the file name or tags when %s',
    async (_, config, aiAnswer) => {
      if (aiAnswer) await s.script('/dashscope/compatible-mode/v1/chat/completions', aiAnswer)
      install({ 'ai.apiKey': KEY, ...config })
      rig.host.tags.set('/m/Tagged Song.mp3', {
        title: '标签名',
        album: '标签专辑',
        duration_ms: 61000,
      })
      const song = await scanOne('Tagged Song')
      expect(song).toMatchObject({
        songName: '标签名',
        albumName: '标签专辑',
        durationFmt: '01:01',
        hasMetadata: false,
      })
    },
    30000,
  )
})
