// The browser authorisation: the address of the platform's OAuth page, and the deep link
// the product's server sends the browser to once it has exchanged the code for tokens.
import type { AliyunDriveAuth } from '../../../models/records'

export const DEEP_LINK_PREFIX = 'orvalin://authorized_aliyun_drive'
export const OAUTH_PATH = '/o/oauth/authorize'
export const SCOPE = 'user:base,file:all:read'

export interface OAuthSettings {
  /** The Aliyun Drive web site ("service.aliyunDrive.oauthUrl"). */
  oauthBase: string
  /** The product server's API base ("service.melody.baseUrl"). */
  melodyBase: string
  clientId: string
  accountId: string
}

export function authorizeUrl(s: OAuthSettings): string {
  const url = new URL(s.oauthBase.replace(/\/+$/, '') + OAUTH_PATH)
  url.searchParams.set('client_id', s.clientId)
  url.searchParams.set('redirect_uri', s.melodyBase.replace(/\/+$/, '') + '/aliyun')
  url.searchParams.set('scope', SCOPE)
  url.searchParams.set('state', s.accountId)
  return url.toString()
}

/** What an accepted deep link stores. */
export interface AliyunGrant {
  auth: AliyunDriveAuth
  driveId: string
  resourceDriveId: string | null
  backupDriveId: string | null
}

const PARAMS = [
  'access_token',
  'refresh_token',
  'expires_in',
  'drive_id',
  'resource_drive_id',
  'backup_drive_id',
] as const

/**
 * The grant a deep link carries, or null when it is not ours or incomplete: every one of
 * the six parameters must be there, the tokens and the default drive not empty, and
 * `expires_in` a whole decimal number. Either of the two other drives may be empty.
 */
export function parseDeepLink(link: string): AliyunGrant | null {
  if (!link.startsWith(DEEP_LINK_PREFIX)) return null
  const rest = link.slice(DEEP_LINK_PREFIX.length)
  if (rest !== '' && !rest.startsWith('?') && !rest.startsWith('/?')) return null
  const query = new URLSearchParams(rest.slice(rest.indexOf('?') + 1))
  const v = Object.fromEntries(PARAMS.map((k) => [k, query.get(k)])) as Record<
    (typeof PARAMS)[number],
    string | null
  >
  if (PARAMS.some((k) => v[k] === null)) return null
  if (!v.access_token || !v.refresh_token || !v.drive_id) return null
  if (!/^\d+$/.test(v.expires_in!)) return null
  const expires = Number.parseInt(v.expires_in!, 10)
  if (!Number.isSafeInteger(expires)) return null
  return {
    auth: { access_token: v.access_token, refresh_token: v.refresh_token, expires_in: expires },
    driveId: v.drive_id,
    resourceDriveId: v.resource_drive_id || null,
    backupDriveId: v.backup_drive_id || null,
  }
}
