// Aliyun Drive as a source: one client on the current settings, registered for playback,
// pre-cache, lyrics and the refresh button.
import type { Config } from '../../../models/config'
import type { AliyunDriveAuth, SelectedFolder } from '../../../models/records'
import { registerDrivePlayback } from '../../playback/drives'
import { registerLyricFetcher } from '../../lyrics/fetchers'
import { registerScanner } from '../../library-refresh'
import { AliyunDriveApi } from './api'
import { AliyunScanner } from './scanner'
import { AliyunLyricFetcher } from './lyric-fetcher'
import { AUTH_KEY, tokenRefresher, type MelodyPost } from './token'

export { AliyunDriveApi, GONE, maskAddresses } from './api'
export type { AliyunEntry, AliyunFile, AliyunListing } from './api'
export { AliyunScanner } from './scanner'
export { AliyunLyricFetcher } from './lyric-fetcher'
export { authorizeUrl, parseDeepLink, DEEP_LINK_PREFIX, type AliyunGrant } from './auth'
export { tokenRefresher, AUTH_KEY, type MelodyPost } from './token'

export const ALIYUN = 'audio.source.remoteSource.aliyunDrive'
export const SELECTED_KEY = `${ALIYUN}.selected`
export const DRIVE_ID_KEY = `${ALIYUN}.driveId`
export const RESOURCE_DRIVE_ID_KEY = `${ALIYUN}.resourceDriveId`
export const BACKUP_DRIVE_ID_KEY = `${ALIYUN}.backupDriveId`
export const CLIENT_ID_KEY = `${ALIYUN}.clientId`

export interface AliyunWiring {
  config(): Config
  updateConfig(key: string, value: unknown): Promise<void>
  /** The product server's POST (`MelodyClient.post`). */
  post: MelodyPost
}

let api: AliyunDriveApi | null = null

export function createAliyunDriveApi(w: AliyunWiring): AliyunDriveApi {
  const auth = () => w.config()[AUTH_KEY] as AliyunDriveAuth | null
  return new AliyunDriveApi({
    baseUrl: () => w.config()['service.aliyunDrive.baseUrl'],
    auth,
    refreshAccessToken: tokenRefresher({
      post: w.post,
      loggedIn: () => Boolean(w.config()['account.auth']),
      auth,
      store: (next) => w.updateConfig(AUTH_KEY, next),
    }),
  })
}

export function installAliyunDrive(w: AliyunWiring): AliyunDriveApi {
  const client = createAliyunDriveApi(w)
  api = client
  registerDrivePlayback('ALIYUN_DRIVE', {
    logName: 'Aliyun',
    getDownloadUrl: (song) => client.getDownloadUrl(String(song.fileId), song.driveId ?? ''),
    getFileSize: async (song) =>
      (await client.openFile(String(song.fileId), song.driveId ?? '')).size ?? 0,
  })
  registerLyricFetcher('ALIYUN_DRIVE', new AliyunLyricFetcher(client))
  registerScanner(
    'aliyunDrive',
    (config) => new AliyunScanner(client, config[SELECTED_KEY] as SelectedFolder[] | null),
  )
  return client
}

export function useAliyunDriveApi(): AliyunDriveApi {
  if (!api) throw new Error('Aliyun Drive is not installed yet')
  return api
}
