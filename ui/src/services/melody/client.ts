// The client of the product's server: every answer is a {code, msg, data} envelope, the
// bearer token comes from "account.auth", and an expired token (code 402) is renewed
// once and the call repeated. Requests go through the host, so no CORS is involved.
import { http, log, responseText, type HttpResponse } from '../../host'
import type { AccountAuth } from '../../models/records'
import type { Config } from '../../models/config'
import { errorText } from '../../utils/errors'
import { serviceUrl } from './services'
import { accountSettings } from './settings'

const HERE = 'melody/client.ts'

export const CODE_OK = 200
export const CODE_TOKEN_EXPIRED = 402
/** No call waits longer than this for the server. */
export const REQUEST_TIMEOUT_MS = 15000

export const NOT_CONFIGURED = '未配置产品服务地址'
export const UNREADABLE = '服务器返回了无法识别的内容'
export const RENEWAL_FAILED = '登录已过期，请重新登录'

export type Params = Record<string, unknown>
export interface CallOptions {
  params?: Params
}

interface Envelope {
  code: number
  msg?: string
  data: unknown
}

/** GET parameters: keys and values percent-encoded, joined by "&". */
export function encodeQuery(params: Params): string {
  return Object.entries(params)
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => {
      const text = v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v)
      return `${encodeURIComponent(k)}=${encodeURIComponent(text)}`
    })
    .join('&')
}

function parseEnvelope(res: HttpResponse): Envelope {
  let body: unknown
  try {
    body = JSON.parse(responseText(res))
  } catch {
    throw res.status >= 400 ? `服务器错误：HTTP ${res.status}` : UNREADABLE
  }
  const e = body as Partial<Envelope> | null
  if (!e || typeof e !== 'object' || typeof e.code !== 'number') {
    throw res.status >= 400 ? `服务器错误：HTTP ${res.status}` : UNREADABLE
  }
  if (e.code === CODE_OK && !('data' in e)) throw UNREADABLE
  return { code: e.code, msg: typeof e.msg === 'string' ? e.msg : '', data: e.data }
}

function transportError(e: unknown): string {
  return `网络请求失败：${errorText(e)}`
}

export interface MelodySettings {
  readonly config: Config
  update(key: string, value: unknown): Promise<void>
}

export class MelodyClient {
  /** The renewal in flight, shared by every call that met the expired token meanwhile. */
  private renewal: Promise<boolean> | null = null

  constructor(
    private readonly settings: MelodySettings = accountSettings,
    private readonly timeoutMs = REQUEST_TIMEOUT_MS,
  ) {}

  get<T = unknown>(path: string, opts: CallOptions = {}): Promise<T> {
    return this.call<T>('GET', path, opts.params)
  }

  post<T = unknown>(path: string, opts: CallOptions = {}): Promise<T> {
    return this.call<T>('POST', path, opts.params)
  }

  delete<T = unknown>(path: string, opts: CallOptions = {}): Promise<T> {
    return this.call<T>('DELETE', path, opts.params)
  }

  /** The API base, or null while the product's server is not configured. */
  get baseUrl(): string | null {
    return serviceUrl(this.settings.config, 'melodyApi')
  }

  private auth(): AccountAuth | null {
    return (this.settings.config['account.auth'] as AccountAuth | null | undefined) ?? null
  }

  private async send(method: string, path: string, params?: Params): Promise<Envelope> {
    const base = this.baseUrl
    if (!base) throw NOT_CONFIGURED
    const headers: [string, string][] = [['Content-type', 'application/json']]
    const token = this.auth()?.token
    if (token) headers.push(['Authorization', `Bearer ${token}`])
    let url = base + path
    let body: string | null = null
    if (params && method === 'GET') {
      const query = encodeQuery(params)
      if (query) url += `?${query}`
    } else if (params) {
      body = JSON.stringify(params)
    }
    let res: HttpResponse
    try {
      res = await http.fetch({ url, method, headers, body, timeoutMs: this.timeoutMs })
    } catch (e) {
      throw transportError(e)
    }
    return parseEnvelope(res)
  }

  private async call<T>(method: string, path: string, params?: Params): Promise<T> {
    const sentWith = this.auth()?.token
    let answer = await this.send(method, path, params)
    if (answer.code === CODE_TOKEN_EXPIRED) {
      // Renewed by another call since this one was sent: repeat with that token.
      const current = this.auth()?.token
      const renewed = current && current !== sentWith ? true : await this.renew()
      if (!renewed) throw RENEWAL_FAILED
      answer = await this.send(method, path, params)
      // A second 402 right after a renewal fails the call instead of renewing in a loop.
    }
    if (answer.code !== CODE_OK) throw answer.msg || `服务器错误：${answer.code}`
    return answer.data as T
  }

  private renew(): Promise<boolean> {
    this.renewal ??= this.refreshToken().finally(() => {
      this.renewal = null
    })
    return this.renewal
  }

  private async refreshToken(): Promise<boolean> {
    void log.info('令牌过期，开始自动刷新令牌', HERE)
    const refreshToken = this.auth()?.refreshToken
    let answer: Envelope
    try {
      answer = await this.send('POST', '/sys/refresh/token', { refresh_token: refreshToken })
    } catch (e) {
      void log.warn(`刷新令牌失败：${errorText(e)}`, HERE)
      return false
    }
    const d = answer.data as Record<string, unknown> | null
    if (answer.code !== CODE_OK || !d || typeof d.token !== 'string' || !d.token) {
      void log.warn(`刷新令牌失败：${answer.code === CODE_OK ? UNREADABLE : answer.msg}`, HERE)
      return false
    }
    const auth: AccountAuth = {
      token: d.token,
      refreshToken: String(d.refresh_token ?? ''),
      tokenExpire: d.token_expire_time as AccountAuth['tokenExpire'],
      refreshTokenExpire: d.refresh_token_expire_time as AccountAuth['refreshTokenExpire'],
    }
    void log.info('刷新令牌成功：', HERE)
    // In memory at once; the write to the secret store is not waited for.
    this.settings.update('account.auth', auth).catch((e) => {
      void log.warn(`保存令牌失败：${errorText(e)}`, HERE)
    })
    return true
  }
}

export const melodyClient = new MelodyClient()
