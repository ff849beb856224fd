// The Baidu Netdisk client: folder listings, search and file details with download links.
// Every call is a GET with the token in the query and runs through one retry frame: three
// attempts in all, a renewed token after errno 31045 or -6, a bare errno for anything else.
import { http, log, responseText, type HttpRequest, type HttpResponse } from '../../../host'
import type { BaiduDriveAuth } from '../../../models/records'
import { errorText } from '../../../utils/errors'

const HERE = 'services/drives/baidu/api.ts'

/** The User-Agent the netdisk wants from its clients: its web site's host name. */
export const NETDISK_USER_AGENT = 'pan.baidu.com'
/** Attempts per call before it gives up. */
export const MAX_ATTEMPTS = 3
/** Pause before repeating a request that got no answer. */
export const RETRY_PAUSE_MS = 1000
/** Entries per listing page. */
export const PAGE_SIZE = 100

/** errno answers that ask for a renewed token. */
const TOKEN_EXPIRED = 31045
const TOKEN_INVALID = -6

export interface BaiduEntry {
  fs_id: number
  /** Absolute path on the netdisk. */
  path: string
  server_filename: string
  /** 1 for a folder. */
  isdir: number
  size?: number
}

export interface BaiduFile extends BaiduEntry {
  dlink?: string
}

/** What the client needs from the rest of the page; tests pass fakes. */
export interface BaiduDriveDeps {
  /** The netdisk API address ("service.baiduDrive.baseUrl"). */
  baseUrl(): string | null | undefined
  /** The stored authorisation, read afresh for every request. */
  auth(): BaiduDriveAuth | null | undefined
  /** Renews the stored access token; fails with the renewal's failure. */
  refreshAccessToken(): Promise<void>
  send?(req: HttpRequest): Promise<HttpResponse>
  sleep?(ms: number): Promise<void>
}

type Operation = 'listFile' | 'getDownloadUrl' | 'openFile' | 'search'

const GIVE_UP: Record<Operation, string> = {
  listFile: '无法获取百度网盘文件列表',
  getDownloadUrl: '无法获取百度文件下载地址',
  openFile: '无法获取百度文件下载地址',
  search: '无法获取百度文件',
}

const SEND_FAILED: Record<Operation, string> = {
  listFile: '发送请求获取百度文件列表失败：',
  getDownloadUrl: '发送请求获取文件下载地址失败：',
  openFile: '发送请求获取文件下载地址失败：',
  search: '发送请求获取文件下载地址失败：',
}

/** An answer that arrived, with the access token its request carried. */
interface Answer {
  body: Record<string, unknown>
  token: string
}

/** A request that got no readable answer; worth repeating. */
class NoAnswer extends Error {}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export class BaiduDriveApi {
  private readonly send: (req: HttpRequest) => Promise<HttpResponse>
  private readonly sleep: (ms: number) => Promise<void>

  constructor(private readonly deps: BaiduDriveDeps) {
    this.send = deps.send ?? ((req) => http.fetch(req))
    this.sleep = deps.sleep ?? defaultSleep
  }

  /** One page of a folder, from entry `start`. */
  async listFile(dir: string, start: number, limit = PAGE_SIZE): Promise<BaiduEntry[]> {
    const { body } = await this.call('listFile', 'file', {
      method: 'list',
      dir,
      start: String(start),
      limit: String(limit),
    })
    return listOf(body) as BaiduEntry[]
  }

  /** The playable address: the file's download link with the access token appended. */
  async getDownloadUrl(fsId: number | string): Promise<string> {
    const { file, token } = await this.meta('getDownloadUrl', fsId)
    if (typeof file?.dlink !== 'string' || file.dlink === '') throw GIVE_UP.getDownloadUrl
    return `${file.dlink}&access_token=${encodeURIComponent(token)}`
  }

  /** The file's details (its current size among them). */
  async openFile(fsId: number | string): Promise<BaiduFile> {
    const { file } = await this.meta('openFile', fsId)
    if (!file) throw GIVE_UP.openFile
    return file
  }

  /** Entries of `dir` whose names contain `key`. */
  async search(key: string, dir: string): Promise<BaiduEntry[]> {
    const { body } = await this.call('search', 'file', { method: 'search', key: `[${key}]`, dir })
    return listOf(body) as BaiduEntry[]
  }

  private async meta(op: 'getDownloadUrl' | 'openFile', fsId: number | string) {
    const { body, token } = await this.call(op, 'multimedia', {
      method: 'filemetas',
      fsids: `[${fsId}]`,
      dlink: '1',
    })
    return { file: listOf(body)[0] as BaiduFile | undefined, token }
  }

  private async call(
    op: Operation,
    service: 'file' | 'multimedia',
    params: Record<string, string>,
  ): Promise<Answer> {
    let attempts = 0
    for (;;) {
      if (attempts >= MAX_ATTEMPTS) throw GIVE_UP[op]
      let answer: Answer
      try {
        answer = await this.request(service, params)
      } catch (e) {
        attempts++
        const why = errorText(e)
        if (attempts >= MAX_ATTEMPTS) {
          void log.warn(`${SEND_FAILED[op]}${why}`, HERE)
          continue
        }
        void log.warn(`${SEND_FAILED[op]}${why}, 开始第【${attempts}】次重试`, HERE)
        await this.sleep(RETRY_PAUSE_MS)
        continue
      }
      const errno = Number(answer.body.errno)
      if (errno === 0) return answer
      if (errno === TOKEN_EXPIRED || (errno === TOKEN_INVALID && op !== 'search')) {
        attempts++
        // Another call may have renewed the token while this one was on its way.
        if ((this.deps.auth()?.access_token ?? '') === answer.token)
          await this.deps.refreshAccessToken()
        continue
      }
      throw errno
    }
  }

  /** Sends one GET; a failure to get a readable answer throws. */
  private async request(
    service: 'file' | 'multimedia',
    params: Record<string, string>,
  ): Promise<Answer> {
    const base = this.deps.baseUrl()
    if (!base) throw new NoAnswer('未配置百度网盘服务地址')
    const token = this.deps.auth()?.access_token ?? ''
    // Values are encoded as query components: a folder named "A&B #1" stays one value.
    const query = Object.entries({ method: params.method, access_token: token, ...params })
      .map(([k, v]) => `${k}=${encodeURIComponent(v)}`)
      .join('&')
    const res = await this.send({
      url: `${base.replace(/\/+$/, '')}/rest/2.0/xpan/${service}?${query}`,
      method: 'GET',
      headers: [['User-Agent', NETDISK_USER_AGENT]],
    })
    let parsed: unknown
    try {
      parsed = JSON.parse(responseText(res))
    } catch {
      throw new NoAnswer(`HTTP ${res.status}`)
    }
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed) || !('errno' in parsed))
      throw new NoAnswer(`HTTP ${res.status}`)
    return { body: parsed as Record<string, unknown>, token }
  }
}

function listOf(body: Record<string, unknown>): unknown[] {
  return Array.isArray(body.list) ? body.list : []
}
