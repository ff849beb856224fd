// Addresses of the outside services. Each is a setting of its own ("service.*"), so a
// deployment, a test or a local try-out can point the program anywhere. The program ships
// no production address: an unset service is simply not used.
//
// ORVALIN_STANDINS (read by the host) replaces all of them with the stand-in servers of
// tools/standins, each service under its own path there.
import { app } from '../../host'
import type { Config } from '../../models/config'

export const SERVICE_KEYS = {
  /** The product's API, ending in "/melody". */
  melodyApi: 'service.melody.baseUrl',
  /** The product's library sync endpoint (CouchDB protocol), ending in "/orvalin". */
  melodySync: 'service.melody.syncUrl',
  /** The phone login page, ending in "/auth/phone". */
  melodyLogin: 'service.melody.loginUrl',
  /** Where Baidu Netdisk sends the browser after authorising, ending in "/melody/baidu". */
  melodyBaiduRedirect: 'service.melody.baiduRedirectUrl',
  /** Object storage of covers, for object addresses the product gives without a host. */
  objectStorage: 'service.oss.baseUrl',
  ai: 'service.ai.baseUrl',
  qqMusic: 'service.qqMusic.baseUrl',
  aliyunDrive: 'service.aliyunDrive.baseUrl',
  aliyunDriveOAuth: 'service.aliyunDrive.oauthUrl',
  baiduDrive: 'service.baiduDrive.baseUrl',
  baiduDriveOAuth: 'service.baiduDrive.oauthUrl',
} as const

export type ServiceName = keyof typeof SERVICE_KEYS

/** Where each service lives on the stand-in server (tools/standins/README.md). */
export const STANDIN_PATHS: Record<ServiceName, string> = {
  melodyApi: '/melody',
  melodySync: '/orvalin',
  melodyLogin: '/auth/phone',
  melodyBaiduRedirect: '/melody/baidu',
  objectStorage: '/oss/obj',
  ai: '/dashscope',
  qqMusic: '/qqmusic',
  aliyunDrive: '/aliyun-drive',
  aliyunDriveOAuth: '/aliyun-drive',
  baiduDrive: '/baidu-drive',
  baiduDriveOAuth: '/baidu-drive',
}

let standins: string | null = null

/** Reads the host's override once at start-up; a host without one leaves the settings in force. */
export async function loadServiceOverrides(): Promise<void> {
  try {
    const o = await app.serviceOverrides()
    standins = o?.standins ? o.standins.replace(/\/+$/, '') : null
  } catch {
    standins = null
  }
}

/** For tests: the stand-ins' base address, or null for the settings. */
export function setStandinsOverride(base: string | null): void {
  standins = base ? base.replace(/\/+$/, '') : null
}

/** The service's address without a trailing "/", or null when it is not configured. */
export function serviceUrl(config: Partial<Config>, name: ServiceName): string | null {
  if (standins) return standins + STANDIN_PATHS[name]
  const value = config[SERVICE_KEYS[name]]
  if (typeof value !== 'string' || !/^https?:\/\/[^/]/i.test(value.trim())) return null
  return value.trim().replace(/\/+$/, '')
}
