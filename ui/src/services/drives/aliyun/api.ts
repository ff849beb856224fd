// The Aliyun Drive open-platform client: folder listings, file details and download
// addresses. Every call runs through one retry frame: three attempts in all, a renewed
// token after "AccessTokenExpired", and the wait the platform asks for when it limits us.
import { http, log, responseText, type HttpRequest, type HttpResponse } from '../../../host'
import type { AliyunDriveAuth } from '../../../models/records'
import { errorText } from '../../../utils/errors'

const HERE = 'services/drives/aliyun/api.ts'

export const GONE = '当前音频已失效，请检测云盘文件状态或者顶部刷新媒体库'
export const UNKNOWN_ERROR = '未知异常'
export const NO_WAIT_TIME = 'not found wait time'

/** Attempts per call before it gives up. */
export const MAX_ATTEMPTS = 3
/** Pause before repeating a request that got no answer. */
export const RETRY_PAUSE_MS = 1000
/** Added to the wait the platform asks for. */
export const RATE_LIMIT_MARGIN_MS = 1000
/**
 * Waits the platform imposes on one listing before it is given up. They do not count as
 * attempts: a long scan that is told to slow down must not lose pages by obeying.
 */
export const MAX_RATE_LIMIT_WAITS = 30

export interface AliyunEntry {
  file_id: string
  drive_id: string
  name: string
  /** "folder" for folders, "file" otherwise. */
  type: string
  file_extension?: string
  size?: number
  parent_file_id?: string
}

export interface AliyunListing {
  items?: AliyunEntry[]
  next_marker?: string | null
}

export interface AliyunFile extends AliyunEntry {
  trashed?: boolean
}

/** What the client needs from the rest of the page; tests pass fakes. */
export interface AliyunDriveDeps {
  /** The open platform's API address ("service.aliyunDrive.baseUrl"). */
  baseUrl(): string | null | undefined
  /** The stored authorisation, read afresh for every request. */
  auth(): AliyunDriveAuth | null | undefined
  /** Renews the stored access token; fails with the renewal's failure. */
  refreshAccessToken(): Promise<void>
  send?(req: HttpRequest): Promise<HttpResponse>
  sleep?(ms: number): Promise<void>
}

type Operation = 'listFile' | 'getDownloadUrl' | 'openFile' | 'getByPath'

const GIVE_UP: Record<Operation, string> = {
  listFile: '无法获取阿里云文件列表',
  getDownloadUrl: '无法获取阿里云文件下载地址',
  openFile: '无法获取阿里云文件详情',
  getByPath: '无法获取阿里云文件详情',
}

const SEND_FAILED: Record<Operation, string> = {
  listFile: '发送请求获取阿里云文件列表失败：',
  getDownloadUrl: '发送请求获取阿里云文件下载地址失败：',
  openFile: '发送请求获取阿里云文件详情失败：',
  getByPath: '发送请求获取阿里云文件详情失败：',
}

const PATHS: Record<Operation, string> = {
  listFile: '/adrive/v1.0/openFile/list',
  getDownloadUrl: '/adrive/v1.0/openFile/getDownloadUrl',
  openFile: '/adrive/v1.0/openFile/get',
  getByPath: '/adrive/v1.0/openFile/get_by_path',
}

/** An answer that arrived: its status, its readable JSON body and its headers. */
interface Answer {
  /** The access token the request carried. */
  token: string
  body: Record<string, unknown>
  header(name: string): string | undefined
}

/** Thrown inside the frame for a request that got no usable answer. */
class NoAnswer extends Error {}

/** Error texts of the transport, with any address query (it may carry a token) cut off. */
export function maskAddresses(text: string): string {
  return text.replace(/(\bhttps?:\/\/[^\s?#"']*)[?#][^\s"']*/gi, '$1?…')
}

function describe(e: unknown): string {
  return maskAddresses(errorText(e))
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export class AliyunDriveApi {
  private readonly send: (req: HttpRequest) => Promise<HttpResponse>
  private readonly sleep: (ms: number) => Promise<void>

  constructor(private readonly deps: AliyunDriveDeps) {
    this.send = deps.send ?? ((req) => http.fetch(req))
    this.sleep = deps.sleep ?? defaultSleep
  }

  /** One page of a folder; `marker` is absent for the first page. */
  async listFile(folder: string, driveId: string, marker?: string | null): Promise<AliyunListing> {
    const body: Record<string, unknown> = {
      drive_id: driveId,
      parent_file_id: folder,
      type: 'all',
      limit: 50,
    }
    if (marker) body.marker = marker
    return (await this.call('listFile', body)) as AliyunListing
  }

  async getDownloadUrl(fileId: string, driveId: string): Promise<string> {
    return (await this.call('getDownloadUrl', { drive_id: driveId, file_id: fileId })) as string
  }

  async openFile(fileId: string, driveId: string): Promise<AliyunFile> {
    return (await this.call('openFile', { drive_id: driveId, file_id: fileId })) as AliyunFile
  }

  async getByPath(path: string, driveId: string): Promise<AliyunFile> {
    return (await this.call('getByPath', { drive_id: driveId, file_path: path })) as AliyunFile
  }

  private async call(op: Operation, body: Record<string, unknown>): Promise<unknown> {
    let attempts = 0
    let rateLimitWaits = 0
    for (;;) {
      if (attempts >= MAX_ATTEMPTS) throw GIVE_UP[op]
      let answer: Answer
      try {
        answer = await this.request(op, body)
      } catch (e) {
        attempts++
        if (attempts >= MAX_ATTEMPTS) {
          void log.warn(`${SEND_FAILED[op]}${describe(e)}`, HERE)
          continue
        }
        void log.warn(`${SEND_FAILED[op]}${describe(e)}, 开始第【${attempts}】次重试`, HERE)
        await this.sleep(RETRY_PAUSE_MS)
        continue
      }

      const code = answer.body.code
      if (code === undefined || code === null || code === '') return this.success(op, answer.body)

      switch (code) {
        case 'AccessTokenExpired':
          attempts++
          // Another call may have renewed the token while this one was on its way.
          if ((this.deps.auth()?.access_token ?? '') === answer.token)
            await this.deps.refreshAccessToken()
          continue
        case 'TooManyRequests':
          if (op === 'listFile') {
            const told = answer.header('x-retry-after')?.trim()
            const wait = Number(told)
            if (!told || !Number.isFinite(wait) || wait < 0) throw NO_WAIT_TIME
            if (++rateLimitWaits > MAX_RATE_LIMIT_WAITS) throw GIVE_UP[op]
            void log.info(`触发限流，需等待【${told}】毫秒后再执行`, HERE)
            await this.sleep(wait + RATE_LIMIT_MARGIN_MS)
            void log.info(`已等待【${wait + RATE_LIMIT_MARGIN_MS}】毫秒，开始继续刮削`, HERE)
            continue
          }
          break
        case 'NotFound.ParentFileId':
          if (op === 'listFile') throw messageOf(answer.body)
          break
        case 'ForbiddenFileInTheRecycleBin':
          if (op === 'getDownloadUrl') throw GONE
          break
        case 'NotFound.File':
          if (op !== 'listFile') throw GONE
          break
      }
      throw messageOf(answer.body)
    }
  }

  private success(op: Operation, body: Record<string, unknown>): unknown {
    switch (op) {
      case 'listFile':
        return body
      case 'getDownloadUrl':
        if (typeof body.url !== 'string' || body.url === '') throw UNKNOWN_ERROR
        return body.url
      default:
        if (body.trashed === true) throw GONE
        return body
    }
  }

  /** Sends one request; a failure to get a readable answer throws. */
  private async request(op: Operation, body: Record<string, unknown>): Promise<Answer> {
    const base = this.deps.baseUrl()
    if (!base) throw new NoAnswer('未配置阿里云盘服务地址')
    const token = this.deps.auth()?.access_token ?? ''
    const res = await this.send({
      url: base.replace(/\/+$/, '') + PATHS[op],
      method: 'POST',
      headers: [
        ['Authorization', `Bearer ${token}`],
        ['Content-type', 'application/json'],
      ],
      body: JSON.stringify(body),
    })
    let parsed: unknown
    try {
      parsed = JSON.parse(responseText(res))
    } catch {
      throw new NoAnswer(`HTTP ${res.status}`)
    }
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed))
      throw new NoAnswer(`HTTP ${res.status}`)
    // A server error without a platform code is a failed request, worth repeating.
    if (res.status >= 500 && !('code' in parsed)) throw new NoAnswer(`HTTP ${res.status}`)
    return {
      token,
      body: parsed as Record<string, unknown>,
      header: (name) => res.headers.find(([k]) => k.toLowerCase() === name)?.[1],
    }
  }
}

function messageOf(body: Record<string, unknown>): string {
  return typeof body.message === 'string' && body.message !== '' ? body.message : UNKNOWN_ERROR
}
