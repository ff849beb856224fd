// The QQ Music web API: keyword search for metadata candidates, the automatic best match
// used by enrichment, and lyrics by song id. Its answers are untrusted: results of another
// shape are dropped, and a failed search is retried with a randomised exponential wait.
import { v1 as uuidv1 } from 'uuid'
import { decodeBase64, logger } from '../../host'
import { errorText, similarity } from '../../utils'
import type { MetadataCandidate } from './types'
import { answerJson, hostFetch, joinUrl, pick, type HostFetch } from './outside-http'

const log = logger('services/metadata/qq-music.ts')

export const DEFAULT_QQ_MUSIC_URLS = {
  /** The unified API (search). */
  api: 'https://u.y.qq.com',
  lyric: 'https://c.y.qq.com',
  /** Album and singer pictures; the service serves them over plain http. */
  picture: 'http://y.gtimg.cn',
}
export type QQMusicUrls = typeof DEFAULT_QQ_MUSIC_URLS

const SEARCH_MODULE = 'music.search.SearchCgiService'
const SEARCH_METHOD = 'DoSearchForQQMusicDesktop'
const SEARCH_KEY = `${SEARCH_MODULE}.${SEARCH_METHOD}`
/** A fixed device identifier: the service wants one, any 40 hex digits do. */
const OPEN_UDID = '5c2b8e0f9d3a4716be0c8a52f1d39e7a64b0c2d8'
/** The service's anti-forgery hash of an empty cookie (its starting value). */
const G_TK = 5381
const SEARCH_HEADERS: [string, string][] = [
  ['referer', 'https://y.qq.com/portal/profile.html'],
  ['Content-Type', 'json/application;charset=utf-8'],
  ['user-agent', 'QQ%E9%9F%B3%E4%B9%90/73222 CFNetwork/1406.0.3 Darwin/22.4.0'],
]
export const MATCH_THRESHOLD = 0.75
/** Retries after the first attempt of a search. */
export const SEARCH_RETRIES = 5
const REQUEST_TIMEOUT_MS = 20_000

/** Wait k (from 0): min(round(r × 1000 × 2^k), 2000) ms with r in [1, 2). */
export function backoffDelay(k: number, random: () => number = Math.random): number {
  return Math.min(Math.round((1 + random()) * 1000 * 2 ** k), 2000)
}

export interface QQMusicOptions {
  urls?: Partial<QQMusicUrls>
  fetch?: HostFetch
  random?: () => number
  sleep?: (ms: number) => Promise<void>
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : ''
}

function num(v: unknown): number {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v
  return typeof n === 'number' && Number.isFinite(n) ? n : 0
}

export class QQMusicClient {
  private readonly urls: QQMusicUrls
  private readonly fetch: HostFetch
  private readonly random: () => number
  private readonly sleep: (ms: number) => Promise<void>
  private cookie = ''

  constructor(options: QQMusicOptions = {}) {
    this.urls = { ...DEFAULT_QQ_MUSIC_URLS, ...options.urls }
    this.fetch = options.fetch ?? hostFetch
    this.random = options.random ?? Math.random
    this.sleep = options.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)))
  }

  getCookie(): string {
    return this.cookie
  }

  setQQCookie(cookie: string): void {
    this.cookie = cookie
  }

  private picture(kind: 'T001' | 'T002', mid: string): string {
    if (!mid) return ''
    return joinUrl(
      this.urls.picture,
      `/music/photo_new/${kind}R500x500M000${encodeURIComponent(mid)}.jpg`,
    )
  }

  /** One search result as a candidate; nothing when it lacks the song's id or name. */
  toCandidate(result: unknown): MetadataCandidate | null {
    const mid = text(pick(result, 'mid'))
    const name = text(pick(result, 'name'))
    if (!mid || !name) return null
    const singers = pick(result, 'singer')
    const artists = (Array.isArray(singers) ? singers : [])
      .map((s) => ({ artistName: text(pick(s, 'name')), artistId: text(pick(s, 'mid')) }))
      .filter((a) => a.artistName !== '' && a.artistId !== '')
      .map((a) => ({ ...a, artistImg: this.picture('T001', a.artistId) }))
    const albumMid = text(pick(result, 'album', 'mid'))
    return {
      songId: mid,
      songName: name,
      album: {
        albumId: albumMid,
        albumName: text(pick(result, 'album', 'name')),
        albumImg: this.picture('T002', albumMid),
        albumRelease: text(pick(result, 'time_public')),
        artistId: artists[0]?.artistId ?? '',
        artistName: artists[0]?.artistName ?? '',
      },
      artists,
      duration: num(pick(result, 'interval')),
      indexAlbum: num(pick(result, 'index_album')),
      extId: mid,
      metadataFrom: 0,
    }
  }

  /** One request; the raw answer and its result list (missing when not a list). */
  private async searchOnce(keyword: string, perPage: number) {
    const res = await this.fetch({
      url: joinUrl(this.urls.api, '/cgi-bin/musicu.fcg'),
      method: 'POST',
      headers: SEARCH_HEADERS,
      body: JSON.stringify({
        comm: {
          wid: '',
          tmeAppID: 'qqmusic',
          authst: '',
          uid: '',
          gray: '0',
          OpenUDID: OPEN_UDID,
          ct: '6',
          patch: '2',
          psrf_qqopenid: '',
          sid: '',
          psrf_access_token_expiresAt: '',
          cv: '80600',
          gzip: '0',
          qq: '',
          nettype: '2',
          psrf_qqunionid: '',
          psrf_qqaccess_token: '',
          tmeLoginType: '2',
        },
        [SEARCH_KEY]: {
          module: SEARCH_MODULE,
          method: SEARCH_METHOD,
          param: {
            num_per_page: perPage,
            page_num: 1,
            remoteplace: 'txt.mac.search',
            search_type: 0,
            query: keyword,
            grp: 1,
            searchid: uuidv1(),
            nqc_flag: 0,
          },
        },
      }),
      timeoutMs: REQUEST_TIMEOUT_MS,
    })
    const answer = answerJson(res)
    const list = pick(answer, SEARCH_KEY, 'data', 'body', 'song', 'list')
    return { answer, list: Array.isArray(list) ? list : null }
  }

  /** Results of a search, retried by the back-off rule; fails with the last failure. */
  private async searchWithRetry(keyword: string, perPage: number): Promise<unknown[]> {
    let failure: unknown
    for (let attempt = 0; attempt <= SEARCH_RETRIES; attempt++) {
      if (attempt > 0) await this.sleep(backoffDelay(attempt - 1, this.random))
      try {
        const { answer, list } = await this.searchOnce(keyword, perPage)
        if (list && list.length > 0) return list
        log.info(
          `开始第${attempt + 1}次重试,keyword: ${keyword},result: ${JSON.stringify(answer)?.slice(0, 2000)}`,
        )
        failure = 'fetch not any songs'
      } catch (e) {
        failure = e instanceof Error ? errorText(e) : e
      }
    }
    throw failure
  }

  /** Up to eight candidates for a keyword (the metadata editor's search). */
  async search(keyword: string): Promise<MetadataCandidate[]> {
    const list = await this.searchWithRetry(keyword, 8)
    return list.map((r) => this.toCandidate(r)).filter((c): c is MetadataCandidate => c !== null)
  }

  /** The first of five results whose title is close enough to `songName`. */
  async scraping(songName: string, artist: string | null): Promise<MetadataCandidate> {
    const keyword = artist ? `${songName} ${artist}` : songName
    const list = await this.searchWithRetry(keyword, 5)
    for (const result of list) {
      const name = text(pick(result, 'name'))
      const score = await similarity(songName, name)
      log.info(`相似度：${score}, 音频名字：${songName}, 音频信息：${name}`)
      if (score < MATCH_THRESHOLD) continue
      const candidate = this.toCandidate(result)
      if (candidate) return candidate
    }
    throw 'not scraping any song'
  }

  /** LRC text by the song's QQ Music id. */
  async fetchLyric(songmid: string): Promise<string> {
    const query =
      `?g_tk=${G_TK}&format=json&inCharset=utf-8&outCharset=utf-8&notice=0&platform=h5` +
      `&needNewCode=1&ct=121&cv=0&songmid=${encodeURIComponent(songmid)}`
    const res = await this.fetch({
      url: joinUrl(this.urls.lyric, '/lyric/fcgi-bin/fcg_query_lyric_new.fcg') + query,
      method: 'GET',
      headers: [
        ['User-Agent', 'QQ%E9%9F%B3%E4%B9%90/73222 CFNetwork/1406.0.2 Darwin/22.4.0'],
        ['Accept', '*/*'],
        ['Accept-Language', 'zh-CN,zh-Hans;q=0.9'],
        ['Referer', 'http://y.qq.com/'],
        ['Content-Type', 'application/json; charset=UTF-8'],
        ['Cookie', this.cookie],
      ],
      timeoutMs: REQUEST_TIMEOUT_MS,
    })
    const lyric = pick(answerJson(res), 'lyric')
    if (typeof lyric !== 'string' || lyric === '') throw 'not found lyric'
    return new TextDecoder('utf-8', { fatal: true }).decode(decodeBase64(lyric.replace(/\s+/g, '')))
  }
}
