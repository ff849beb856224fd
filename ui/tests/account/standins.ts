// Page tests against the stand-in servers: a fake host whose HTTP facility makes real
// requests (as the host's does), and the stand-ins started once per test file.
import { FakeHost } from '../../src/host/fake'
import { encodeBase64 } from '../../src/host'
// @ts-expect-error plain JavaScript helper of the stand-ins
import { standins as startStandins } from '../../../tools/standins/client.mjs'

export interface Standins {
  url: string
  reset(): Promise<unknown>
  script(
    path: string,
    answer: unknown,
    opts?: { method?: string; times?: number },
  ): Promise<unknown>
  requests(q?: { path?: string; method?: string }): Promise<RecordedRequest[]>
  clearRequests(): Promise<unknown>
  get<T = Record<string, unknown>>(path: string): Promise<T>
  post<T = Record<string, unknown>>(path: string, body?: unknown): Promise<T>
  patch<T = Record<string, unknown>>(path: string, body?: unknown): Promise<T>
  stop(): Promise<void>
}

export interface RecordedRequest {
  method: string
  path: string
  query: Record<string, string>
  headers: Record<string, string>
  body: unknown
}

export function standins(): Promise<Standins> {
  return startStandins() as Promise<Standins>
}

/** Answers the host's HTTP facility with real requests, within the asked time-out. */
export function withRealHttp(host: FakeHost): FakeHost {
  host.answer('plugin:http|fetch', async (a: Record<string, unknown>) => {
    const res = await fetch(a.url as string, {
      method: a.method as string,
      headers: a.headers as [string, string][],
      body: (a.body as string | null) ?? undefined,
      signal: AbortSignal.timeout((a.timeoutMs as number) || 30000),
    }).catch((e: Error) => {
      if (process.env.STANDINS_VERBOSE) console.error('fetch failed', a.method, a.url, e)
      throw e.name === 'TimeoutError' ? 'Timeout was reached' : `Couldn't connect to server`
    })
    const body = new Uint8Array(await res.arrayBuffer())
    return {
      status: res.status,
      statusText: res.statusText,
      url: res.url,
      headers: [...res.headers.entries()],
      body: encodeBase64(body),
    }
  })
  return host
}
