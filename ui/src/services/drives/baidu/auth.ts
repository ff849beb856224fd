// The browser authorisation: the address of Baidu's OAuth page, and the deep link the
// product's server sends the browser to once it has exchanged the code for tokens.
import type { BaiduDriveAuth } from '../../../models/records'

export const DEEP_LINK_PREFIX = 'orvalin://authorized_baidu_drive'
export const OAUTH_PATH = '/oauth/2.0/authorize'
export const SCOPE = 'basic,netdisk'
export const DEVICE_ID = 'app.orvalin'

export interface OAuthSettings {
  /** Baidu's OAuth site ("service.baiduDrive.oauthUrl"). */
  oauthBase: string
  /** The product server's Baidu callback ("service.melody.baiduRedirectUrl"). */
  redirectUri: string
  clientId: string
  accountId: string
}

export function authorizeUrl(s: OAuthSettings): string {
  const url = new URL(s.oauthBase.replace(/\/+$/, '') + OAUTH_PATH)
  url.searchParams.set('response_type', 'code')
  url.searchParams.set('client_id', s.clientId)
  url.searchParams.set('redirect_uri', s.redirectUri)
  url.searchParams.set('scope', SCOPE)
  url.searchParams.set('device_id', DEVICE_ID)
  url.searchParams.set('display', 'page')
  url.searchParams.set('state', s.accountId)
  return url.toString()
}

/**
 * The authorisation a deep link carries, or null when it is not ours or incomplete: both
 * tokens non-empty, `expires_in` a whole decimal number; `scope` may be empty.
 */
export function parseDeepLink(link: string): BaiduDriveAuth | null {
  if (!link.startsWith(DEEP_LINK_PREFIX)) return null
  const rest = link.slice(DEEP_LINK_PREFIX.length)
  if (rest !== '' && !rest.startsWith('?') && !rest.startsWith('/?')) return null
  const q = new URLSearchParams(rest.slice(rest.indexOf('?') + 1))
  const accessToken = q.get('access_token')
  const refreshToken = q.get('refresh_token')
  const expiresIn = q.get('expires_in') ?? ''
  if (!accessToken || !refreshToken || !/^\d+$/.test(expiresIn)) return null
  const expires = Number.parseInt(expiresIn, 10)
  if (!Number.isSafeInteger(expires)) return null
  return {
    access_token: accessToken,
    refresh_token: refreshToken,
    expires_in: expires,
    scope: q.get('scope') ?? '',
  }
}
