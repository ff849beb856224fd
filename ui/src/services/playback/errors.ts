import type { PlayerResponse } from '../../host'

export const NOT_IMPLEMENTED = 'Function not implemented.'

export function playError(msg: string): PlayerResponse {
  return { play_status: 'ERR', msg }
}

/** The text a failure carries: a `PlayerResponse`'s msg, an Error's message, or itself. */
export function failureText(e: unknown): string {
  if (e && typeof e === 'object') {
    if ('msg' in e && typeof e.msg === 'string') return e.msg
    if (e instanceof Error) return e.message
    return JSON.stringify(e)
  }
  return String(e)
}
