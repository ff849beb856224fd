import type { HttpRequest, HttpResponse } from '../../src/host'
import { encodeBase64 } from '../../src/host'

/** `body` is sent as JSON, `raw` as UTF-8 text, `bytes` as they are. */
export type Reply = { status?: number; body?: unknown; raw?: string; bytes?: number[] } | Error

/** A stand-in for the host's HTTP facility: answers in turn, records each request. */
export function fakeFetch(...replies: Reply[]) {
  const requests: (HttpRequest & { json?: unknown })[] = []
  const fetch = async (req: HttpRequest): Promise<HttpResponse> => {
    let json: unknown
    try {
      json = req.body ? JSON.parse(req.body) : undefined
    } catch {
      json = undefined
    }
    requests.push({ ...req, json })
    const reply = replies.length > 1 ? replies.shift()! : replies[0]
    if (reply instanceof Error) throw reply
    const bytes = reply.bytes
      ? Uint8Array.from(reply.bytes)
      : new TextEncoder().encode(reply.raw ?? JSON.stringify(reply.body ?? null))
    return {
      status: reply.status ?? 200,
      statusText: '',
      url: req.url,
      headers: [],
      body: encodeBase64(bytes),
    }
  }
  return { fetch, requests }
}
