// Renewal of the Aliyun Drive access token. The product's server holds the application
// secret, so the renewal goes through it; the answer replaces the stored authorisation.
import { log } from '../../../host'
import type { AliyunDriveAuth } from '../../../models/records'
import { UNKNOWN_ERROR } from './api'

const HERE = 'services/drives/aliyun/token.ts'

export const AUTH_KEY = 'audio.source.remoteSource.aliyunDrive.auth'

/** The product server's POST, answering the unwrapped `data` of its envelope. */
export type MelodyPost = (
  path: string,
  options: { params?: Record<string, unknown> },
) => Promise<unknown>

export interface TokenDeps {
  post: MelodyPost
  /** Whether an account is logged in ("account.auth" is set). */
  loggedIn(): boolean
  auth(): AliyunDriveAuth | null | undefined
  /** Writes the new authorisation; settles once it is stored. */
  store(auth: AliyunDriveAuth): Promise<void>
}

/**
 * Returns the renewal routine. Calls that meet an expired token while a renewal is already
 * on its way wait for that one instead of sending the same refresh token again: a refresh
 * token may be good for one renewal only, and a second would fail.
 */
export function tokenRefresher(deps: TokenDeps): () => Promise<void> {
  let running: Promise<void> | null = null
  const refresh = async () => {
    void log.info('刷新aliyun token:', HERE)
    const path = deps.loggedIn() ? '/aliyun/user/refresh/token' : '/aliyun/refresh/token'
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
    await deps.store(answer as unknown as AliyunDriveAuth)
  }
  return () => {
    running ??= refresh().finally(() => {
      running = null
    })
    return running
  }
}
