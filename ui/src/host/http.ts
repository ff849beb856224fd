import { invokePlugin } from './bridge'

export interface HttpRequest {
  url: string
  method?: string
  headers?: [string, string][]
  /** Text body, or null for none. */
  body?: string | null
  /** Bytes sent as they are instead of `body`. */
  bodyBytes?: Uint8Array | null
  timeoutMs?: number
}

export interface HttpResponse {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  /** Body bytes as base64. */
  body: string
}

export const http = {
  /** A request made by the host, so outside services need no CORS headers. */
  fetch: (req: HttpRequest) =>
    invokePlugin<HttpResponse>('http', 'fetch', {
      url: req.url,
      method: req.method ?? 'GET',
      headers: req.headers ?? [],
      body: req.body ?? null,
      ...(req.bodyBytes ? { bodyBase64: encodeBase64(req.bodyBytes) } : {}),
      timeoutMs: req.timeoutMs ?? 30000,
    }),
}

export function decodeBase64(b64: string): Uint8Array {
  const bin = atob(b64)
  const out = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i)
  return out
}

export function encodeBase64(bytes: Uint8Array): string {
  let bin = ''
  for (let i = 0; i < bytes.length; i += 0x8000) {
    bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  }
  return btoa(bin)
}

export function responseText(res: HttpResponse): string {
  return new TextDecoder().decode(decodeBase64(res.body))
}
