import { afterEach, describe, expect, it, vi } from 'vitest'
import { backoffDelay, QQMusicClient } from '../../src/services/metadata/qq-music'
import { encodeBase64 } from '../../src/host'
import { fakeFetch, type Reply } from './fake-fetch'

const SEARCH = 'music.search.SearchCgiService.DoSearchForQQMusicDesktop'
const BASE = 'http://127.0.0.1:9'
const urls = { api: BASE, lyric: BASE, picture: BASE }
const results = (...list: unknown[]): Reply => ({
  body: { code: 0, [SEARCH]: { code: 0, data: { body: { song: { list } } } } },
})
const song = (name: string, extra: Record<string, unknown> = {}) => ({
  mid: `mid-${name}`,
  name,
  interval: 269,
  index_album: 3,
  time_public: '2003-07-31',
  album: { mid: 'albmid', name: '叶惠美' },
  singer: [
    { mid: 'sing1', name: '周杰伦' },
    { mid: 'sing2', name: 'Lara' },
  ],
  ...extra,
})
const noWait = { sleep: async () => {}, random: () => 0 }

describe('QQ Music search', () => {
  it('posts the desktop search with its exact headers and body', async () => {
    const { fetch, requests } = fakeFetch(results(song('晴天')))
    await new QQMusicClient({ urls, fetch }).search('晴天 周杰伦')
    const [req] = requests
    expect(req.url).toBe(`${BASE}/cgi-bin/musicu.fcg`)
    expect(req.method).toBe('POST')
    expect(req.headers).toEqual([
      ['referer', 'https://y.qq.com/portal/profile.html'],
      ['Content-Type', 'json/application;charset=utf-8'],
      ['user-agent', 'QQ%E9%9F%B3%E4%B9%90/73222 CFNetwork/1406.0.3 Darwin/22.4.0'],
    ])
    const body = req.json as Record<string, Record<string, unknown>>
    expect(Object.keys(body)).toEqual(['comm', SEARCH])
    expect(body.comm).toMatchObject({ tmeAppID: 'qqmusic', ct: '6', cv: '80600', gray: '0' })
    expect(body.comm.OpenUDID).toMatch(/^[0-9a-f]{40}$/)
    const { param, ...call } = body[SEARCH] as { param: Record<string, unknown> }
    expect(call).toEqual({
      module: 'music.search.SearchCgiService',
      method: 'DoSearchForQQMusicDesktop',
    })
    expect(param).toMatchObject({
      num_per_page: 8,
      page_num: 1,
      remoteplace: 'txt.mac.search',
      search_type: 0,
      query: '晴天 周杰伦',
      grp: 1,
      nqc_flag: 0,
    })
    // A fresh version-1 UUID per request.
    expect(param.searchid).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/,
    )
  })

  it('maps results to candidates and drops the ones without id or name', async () => {
    const { fetch } = fakeFetch(
      results(
        song('晴天'),
        song('no singers', { singer: 'oops', album: null, interval: '200' }),
        { name: 'no mid' },
        { mid: 'x', name: 42 },
        null,
      ),
    )
    const [full, bare, numbered, ...rest] = await new QQMusicClient({ urls, fetch }).search('k')
    expect(full).toEqual({
      songId: 'mid-晴天',
      extId: 'mid-晴天',
      songName: '晴天',
      duration: 269,
      indexAlbum: 3,
      metadataFrom: 0,
      artists: [
        {
          artistName: '周杰伦',
          artistId: 'sing1',
          artistImg: `${BASE}/music/photo_new/T001R500x500M000sing1.jpg`,
        },
        {
          artistName: 'Lara',
          artistId: 'sing2',
          artistImg: `${BASE}/music/photo_new/T001R500x500M000sing2.jpg`,
        },
      ],
      album: {
        albumId: 'albmid',
        albumName: '叶惠美',
        albumImg: `${BASE}/music/photo_new/T002R500x500M000albmid.jpg`,
        albumRelease: '2003-07-31',
        artistId: 'sing1',
        artistName: '周杰伦',
      },
    })
    expect(bare).toMatchObject({
      songName: 'no singers',
      artists: [],
      duration: 200,
      album: { albumId: '', albumImg: '', artistName: '' },
    })
    expect(numbered).toMatchObject({ songId: 'x', songName: '42' })
    expect(rest).toEqual([])
  })

  it('uses the production addresses unless told otherwise', async () => {
    const { fetch, requests } = fakeFetch(results(song('a')))
    const [c] = await new QQMusicClient({ fetch }).search('a')
    expect(requests[0].url).toBe('https://u.y.qq.com/cgi-bin/musicu.fcg')
    expect(c.album.albumImg).toBe('http://y.gtimg.cn/music/photo_new/T002R500x500M000albmid.jpg')
  })
})

describe('QQ Music automatic match', () => {
  it.each([
    ['Chinese, exact', '晴天', '晴天', true],
    ['traditional against simplified', '後來', '后来', true],
    ['Latin, letter case', 'Yesterday', 'YESTERDAY', true],
    ['mixed, one of four off (0.75)', 'Love', 'Lov3', true],
    ['mixed Chinese and Latin', '告白气球 Live', '告白氣球 live', true],
    ['13 of 50 off (0.74)', 'a'.repeat(50), 'a'.repeat(37) + 'b'.repeat(13), false],
    ['another song', '稻香', '七里香', false],
  ])('%s', async (_, asked, found, accepted) => {
    const { fetch } = fakeFetch(results(song(found)))
    const client = new QQMusicClient({ urls, fetch, ...noWait })
    if (accepted) expect((await client.scraping(asked, null)).songName).toBe(found)
    else await expect(client.scraping(asked, null)).rejects.toBe('not scraping any song')
  })

  it('takes the first close result, searching title and artist with five results', async () => {
    const { fetch, requests } = fakeFetch(results(song('稻香'), song('晴天'), song('晴天 ')))
    const c = await new QQMusicClient({ urls, fetch }).scraping('晴天', '周杰伦')
    expect(c.songId).toBe('mid-晴天')
    const param = (requests[0].json as Record<string, { param: Record<string, unknown> }>)[SEARCH]
      .param
    expect(param).toMatchObject({ query: '晴天 周杰伦', num_per_page: 5 })
  })

  it('searches the title alone without an artist', async () => {
    const { fetch, requests } = fakeFetch(results(song('晴天')))
    await new QQMusicClient({ urls, fetch }).scraping('晴天', '')
    const param = (requests[0].json as Record<string, { param: Record<string, unknown> }>)[SEARCH]
      .param
    expect(param.query).toBe('晴天')
  })
})

describe('QQ Music retries', () => {
  afterEach(() => vi.useRealTimers())

  it('waits min(round(r·1000·2^k), 2000) ms', () => {
    expect([0, 1, 2, 5].map((k) => backoffDelay(k, () => 0))).toEqual([1000, 2000, 2000, 2000])
    expect(backoffDelay(0, () => 0.4999)).toBe(1500)
    expect(backoffDelay(0, () => 0.9999999)).toBe(2000)
  })

  it('makes six attempts on its own timer, then fails with the last failure', async () => {
    vi.useFakeTimers()
    const { fetch, requests } = fakeFetch(results())
    const client = new QQMusicClient({ urls, fetch, random: () => 0.25 })
    const outcome = client.scraping('晴天', null).catch((e: unknown) => e)
    const attemptsAt = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms)
      return requests.length
    }
    expect(await attemptsAt(0)).toBe(1)
    expect(await attemptsAt(1249)).toBe(1)
    expect(await attemptsAt(1)).toBe(2) // 1250 ms: r = 1.25
    expect(await attemptsAt(1999)).toBe(2)
    expect(await attemptsAt(1)).toBe(3) // then 2000 ms each
    expect(await attemptsAt(6000)).toBe(6)
    expect(await outcome).toBe('fetch not any songs')
    expect(await attemptsAt(10000)).toBe(6)
  })

  it.each<[string, Reply]>([
    ['an HTML error page', { raw: '<html>500</html>' }],
    ['a wrong type', { body: { [SEARCH]: { data: { body: { song: { list: 'none' } } } } } }],
    ['a 503', { status: 503, body: {} }],
    ['no connection', new Error('connection refused')],
  ])('retries after %s and recovers', async (_, bad) => {
    const { fetch, requests } = fakeFetch(bad, results(song('晴天')))
    const [c] = await new QQMusicClient({ urls, fetch, ...noWait }).search('晴天')
    expect(c.songName).toBe('晴天')
    expect(requests).toHaveLength(2)
  })
})

describe('QQ Music lyrics', () => {
  const lyric = (text: string) => encodeBase64(new TextEncoder().encode(text))

  it('asks by song id with its headers and decodes Base64 UTF-8', async () => {
    const { fetch, requests } = fakeFetch({
      body: { retcode: 0, lyric: lyric('[00:01.00]故事的小黄花') },
    })
    const client = new QQMusicClient({ urls, fetch })
    expect(await client.fetchLyric('0039MnYb0qxYhV')).toBe('[00:01.00]故事的小黄花')
    const [req] = requests
    expect(req.method).toBe('GET')
    expect(req.url).toBe(
      `${BASE}/lyric/fcgi-bin/fcg_query_lyric_new.fcg?g_tk=5381&format=json&inCharset=utf-8` +
        '&outCharset=utf-8&notice=0&platform=h5&needNewCode=1&ct=121&cv=0&songmid=0039MnYb0qxYhV',
    )
    expect(req.headers).toEqual([
      ['User-Agent', 'QQ%E9%9F%B3%E4%B9%90/73222 CFNetwork/1406.0.2 Darwin/22.4.0'],
      ['Accept', '*/*'],
      ['Accept-Language', 'zh-CN,zh-Hans;q=0.9'],
      ['Referer', 'http://y.qq.com/'],
      ['Content-Type', 'application/json; charset=UTF-8'],
      ['Cookie', ''],
    ])
  })

  it('keeps an id from changing the request', async () => {
    const { fetch, requests } = fakeFetch({ body: { lyric: lyric('x') } })
    await new QQMusicClient({ urls, fetch }).fetchLyric('a&songmid=b#c')
    expect(requests[0].url.endsWith('songmid=a%26songmid%3Db%23c')).toBe(true)
  })

  it.each<[string, Reply]>([
    ['no lyric field', { body: { retcode: -1901 } }],
    ['an empty lyric', { body: { lyric: '' } }],
    ['a lyric that is not a text', { body: { lyric: 5 } }],
  ])('fails with "not found lyric" on %s', async (_, reply) => {
    const client = new QQMusicClient({ urls, fetch: fakeFetch(reply).fetch })
    await expect(client.fetchLyric('m')).rejects.toBe('not found lyric')
  })

  it.each<[string, Reply]>([
    [
      'bytes that are not UTF-8',
      { body: { lyric: encodeBase64(new Uint8Array([0xd6, 0xdc, 0xff])) } },
    ],
    ['text that is not Base64', { body: { lyric: '%%%not base64%%%' } }],
    ['an HTML page', { raw: '<html></html>' }],
  ])('fails on %s', async (_, reply) => {
    const client = new QQMusicClient({ urls, fetch: fakeFetch(reply).fetch })
    await expect(client.fetchLyric('m')).rejects.toBeDefined()
  })
})
