// Requests to outside services, made by the host (its HTTP facility checks the address
// against the page's grants). Answers are untrusted: a status outside 2xx, an answer too
// large to be what was asked for, or a body that is not JSON each fail the request.
import { decodeBase64, http, type HttpRequest, type HttpResponse } from '../../host'

/** The host's HTTP facility, or a stand-in for it in tests. */
export type HostFetch = (req: HttpRequest) => Promise<HttpResponse>

export const hostFetch: HostFetch = (req) => http.fetch(req)

/** No metadata, lyric or model answer comes near this; anything larger is refused. */
export const MAX_ANSWER_BYTES = 4 * 1024 * 1024

export class OutsideAnswerError extends Error {}

export function answerBytes(res: HttpResponse): Uint8Array {
  if (!res || typeof res.body !== 'string') throw new OutsideAnswerError('no answer body')
  // Base64 holds three bytes in four characters.
  if (res.body.length > (MAX_ANSWER_BYTES / 3) * 4 + 4)
    throw new OutsideAnswerError('answer too large')
  return decodeBase64(res.body)
}

/** The JSON body of a 2xx answer. */
export function answerJson(res: HttpResponse): unknown {
  if (!(res.status >= 200 && res.status < 300)) throw new OutsideAnswerError(`status ${res.status}`)
  const text = new TextDecoder('utf-8').decode(answerBytes(res))
  return JSON.parse(text) as unknown
}

/** The value at a path of plain objects, or undefined anywhere along a wrong type. */
export function pick(value: unknown, ...path: (string | number)[]): unknown {
  let v = value
  for (const key of path) {
    if (v === null || typeof v !== 'object') return undefined
    v = (v as Record<string | number, unknown>)[key]
  }
  return v
}

/** Joins a configured base address and a path, whatever slashes the setting ends with. */
export function joinUrl(base: string, path: string): string {
  return base.replace(/\/+$/, '') + path
}
