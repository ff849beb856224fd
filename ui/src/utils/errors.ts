// What a failure says, for log lines and error dialogs. A caught value can be an Error,
// a DOMException, a host answer such as `{play_status, msg}`, a PouchDB error record, a
// plain text or anything else; `JSON.stringify` prints `{}` for the first two, so nothing
// in the page turns a failure into text any other way.

/** Query parameters and headers whose values are credentials. */
const SECRET_PARAM =
  /([?&#](?:[\w-]*token|password|passwd|secret|sign|signature|auth[\w-]*|code)=)[^&#\s"'<>]+/gi
const SECRET_HEADER =
  /\b(authorization|cookie)(["']?\s*[:=]\s*["']?)(?:bearer\s+|basic\s+)?[^\s"',}]+/gi
const URL_PASSWORD = /(\b[a-z][a-z0-9+.-]*:\/\/[^/\s:@]+:)[^/\s@]+@/gi

/** Masks credentials that an error text may carry (a link's token, a header, a URL's password). */
export function redactSecrets(text: string): string {
  return text
    .replace(SECRET_PARAM, '$1***')
    .replace(SECRET_HEADER, '$1$2***')
    .replace(URL_PASSWORD, '$1***@')
}

function describe(e: unknown, depth: number): string {
  if (typeof e === 'string') return e
  if (e === null || e === undefined || typeof e !== 'object') return String(e)
  const record = e as Record<string, unknown>
  // A host answer carries its reason in `msg`.
  if (typeof record.msg === 'string' && record.msg !== '') return record.msg
  const message = typeof record.message === 'string' ? record.message : ''
  const name = typeof record.name === 'string' ? record.name : ''
  if (message !== '' || e instanceof Error) {
    let text = message || name || 'Error'
    // A DOMException or a TypeError says what kind of failure it was only in its name.
    if (message && name && name !== 'Error' && !message.startsWith(name))
      text = `${name}: ${message}`
    if (typeof record.reason === 'string' && record.reason !== '' && record.reason !== message)
      text += ` (${record.reason})`
    if (depth < 3 && record.cause !== undefined)
      text += `；原因：${describe(record.cause, depth + 1)}`
    return text
  }
  try {
    return JSON.stringify(e) ?? String(e)
  } catch {
    return String(e)
  }
}

/** The text of a failure, with credentials masked. */
export function errorText(e: unknown): string {
  return redactSecrets(describe(e, 0))
}

/** "<what>：<why>", the form of every failure the page logs or shows. */
export function failureMessage(what: string, e: unknown): string {
  return `${what}：${errorText(e)}`
}
