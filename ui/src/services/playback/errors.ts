import type { PlayerResponse } from '../../host'
import { errorText } from '../../utils/errors'

export const NOT_IMPLEMENTED = 'Function not implemented.'

export function playError(msg: string): PlayerResponse {
  return { play_status: 'ERR', msg }
}

/** The text a failure carries (one rule for the whole page: `errorText`). */
export const failureText = errorText
