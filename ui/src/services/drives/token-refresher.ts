// Renewal of a drive's access token. The product's server holds the application secrets,
// so the renewal goes through it; the answer replaces the stored authorisation whole.
import { log } from '../../host'

const HERE = 'services/drives/token-refresher.ts'

export const UNKNOWN_ERROR = '未知异常'

/** The product server's POST, answering the unwrapped `data` of its envelope. */
export type MelodyPost = (
  path: string,
  options: { params?: Record<string, unknown> },
) => Promise<unknown>

export interface DriveTokens {
  access_token: string
  refresh_token: string
}

export interface TokenDeps<A extends DriveTokens> {
  post: MelodyPost
  /** Whether an account is logged in ("account.auth" is set). */
  loggedIn(): boolean
  auth(): A | null | undefined
  /** Writes the new authorisation; settles once it is stored. */
  store(auth: A): Promise<void>
}

/**
 * Returns the renewal routine of a drive ("aliyun" or "baidu", the product server's path
 * segment). Calls that meet an expired token while a renewal is already on its way wait
 * for that one instead of sending the same refresh token again: a refresh token may be
 * good for one renewal only, and a second would fail.
 */
export function driveTokenRefresher<A extends DriveTokens>(
  drive: 'aliyun' | 'baidu',
  deps: TokenDeps<A>,
): () => Promise<void> {
  let running: Promise<void> | null = null
  const refresh = async () => {
    void log.info(`刷新${drive} token:`, HERE)
    const path = deps.loggedIn() ? `/${drive}/user/refresh/token` : `/${drive}/refresh/token`
    const answer = (await deps.post(path, {
      params: { refresh_token: deps.auth()?.refresh_token ?? '' },
    })) as Record<string, unknown> | null
    if (!answer || typeof answer !== 'object' || 'error' in answer) {
      void log.warn(`发生异常:${JSON.stringify(answer)}`, HERE)
      throw UNKNOWN_ERROR
    }
    if (typeof answer.access_token !== 'string') {
      // Storing it would leave every later call without a token.
      void log.warn('发生异常:令牌应答缺少access_token', HERE)
      throw UNKNOWN_ERROR
    }
    await deps.store(answer as unknown as A)
  }
  return () => {
    running ??= refresh().finally(() => {
      running = null
    })
    return running
  }
}
