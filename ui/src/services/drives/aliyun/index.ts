// Aliyun Drive as a source: one client on the current settings, registered for playback,
// pre-cache, lyrics and the refresh button.
import type { AliyunDriveAuth, SelectedFolder } from '../../../models/records'
import { registerDrivePlayback } from '../../playback/drives'
import { registerLyricFetcher } from '../../lyrics/fetchers'
import { registerScanner } from '../../library-refresh'
import { AliyunDriveApi } from './api'
import { AliyunScanner } from './scanner'
import { AliyunLyricFetcher } from './lyric-fetcher'
import { AUTH_KEY, tokenRefresher } from './token'
import type { DriveWiring } from '../wiring'
import { AliyunSource, SELECTED_KEY } from './source'
import { opener } from '../../../host'
import { serviceUrl } from '../../melody/services'

export { AliyunDriveApi, GONE, maskAddresses } from './api'
export type { AliyunEntry, AliyunFile, AliyunListing } from './api'
export { AliyunScanner } from './scanner'
export { AliyunLyricFetcher } from './lyric-fetcher'
export { authorizeUrl, parseDeepLink, DEEP_LINK_PREFIX, type AliyunGrant } from './auth'
export { tokenRefresher, AUTH_KEY, type MelodyPost } from './token'

export { AliyunSource, SELECTED_KEY, type DriveRoot } from './source'

export type AliyunWiring = DriveWiring

let api: AliyunDriveApi | null = null
let source: AliyunSource | null = null

export function createAliyunDriveApi(w: AliyunWiring): AliyunDriveApi {
  const auth = () => w.config()[AUTH_KEY] as AliyunDriveAuth | null
  return new AliyunDriveApi({
    baseUrl: () => serviceUrl(w.config(), 'aliyunDrive'),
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
  source = new AliyunSource({
    config: w.config,
    updateConfig: w.updateConfig,
    deleteConfigByKeys: w.deleteConfigByKeys,
    scan: (selected) => void new AliyunScanner(client, selected).start(),
    reportSelection: (selected) =>
      w.post('/3rd_drive/v2/update_selected', { params: { typ3: 'ALIYUN_DRIVE', selected } }),
    openUrl: (url) => opener.openUrl(url),
  })
  return client
}

export function useAliyunDriveApi(): AliyunDriveApi {
  if (!api) throw new Error('Aliyun Drive is not installed yet')
  return api
}

export function useAliyunSource(): AliyunSource {
  if (!source) throw new Error('Aliyun Drive is not installed yet')
  return source
}
