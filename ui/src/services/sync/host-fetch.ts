// A fetch() for the replicator that goes through the host's HTTP facility: the page's own
// fetch would need CORS headers from every sync server, and a user's own server on the
// LAN speaks plain http, which a secure page may not reach.
import { decodeBase64, http } from '../../host'
import { errorText } from '../../utils/errors'

/** Long polls end at the server after this long; the host waits a little longer. */
export const LONG_POLL_MS = 25000
const REQUEST_TIMEOUT_MS = LONG_POLL_MS + 20000

function abortError(): Error {
  const e = new Error('The operation was aborted.')
  e.name = 'AbortError'
  return e
}

export async function hostFetch(
  input: RequestInfo | URL,
  init: RequestInit = {},
): Promise<Response> {
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
  const headers: [string, string][] = []
  new Headers(init.headers).forEach((value, key) => headers.push([key, value]))
  const body = typeof init.body === 'string' ? init.body : null
  const signal = init.signal
  if (signal?.aborted) throw abortError()
  // The host cannot cancel a request; an aborted one is answered at once and its late
  // result dropped.
  const answer = http.fetch({
    url,
    method: init.method ?? 'GET',
    headers,
    body,
    timeoutMs: REQUEST_TIMEOUT_MS,
  })
  const aborted = new Promise<never>((_, reject) => {
    signal?.addEventListener('abort', () => reject(abortError()), { once: true })
  })
  // The race below reports a failure; a late one after an abort has nobody to tell.
  answer.catch(() => undefined)
  let res
  try {
    res = await Promise.race([answer, aborted])
  } catch (e) {
    // The replicator expects what fetch() rejects with: an Error, not the host's text.
    if (e instanceof Error) throw e
    throw new TypeError(errorText(e))
  }
  const empty = res.status === 204 || res.status === 304 || (init.method ?? 'GET') === 'HEAD'
  return new Response(empty ? null : (decodeBase64(res.body) as BodyInit), {
    status: res.status,
    statusText: res.statusText,
    headers: res.headers,
  })
}
