// Baidu Netdisk as a source: one client on the current settings, registered for playback,
// pre-cache, lyrics and the refresh button.
import type { BaiduDriveAuth, SelectedFolder } from '../../../models/records'
import { registerDrivePlayback } from '../../playback/drives'
import { registerLyricFetcher } from '../../lyrics/fetchers'
import { registerScanner } from '../../library-refresh'
import { opener } from '../../../host'
import { serviceUrl } from '../../melody/services'
import { driveTokenRefresher } from '../token-refresher'
import type { DriveWiring } from '../wiring'
import { BaiduDriveApi } from './api'
import { BaiduScanner } from './scanner'
import { BaiduLyricFetcher } from './lyric-fetcher'
import { AUTH_KEY, BaiduSource, SELECTED_KEY } from './source'

export { BaiduDriveApi, NETDISK_USER_AGENT, PAGE_SIZE } from './api'
export type { BaiduEntry, BaiduFile } from './api'
export { BaiduScanner } from './scanner'
export { BaiduLyricFetcher, decodeBaiduLyric, NO_LYRIC_FILE } from './lyric-fetcher'
export { authorizeUrl, parseDeepLink, DEEP_LINK_PREFIX } from './auth'
export { BaiduSource, AUTH_KEY, SELECTED_KEY, CLIENT_ID_KEY } from './source'

let api: BaiduDriveApi | null = null
let source: BaiduSource | null = null

export function createBaiduDriveApi(w: DriveWiring): BaiduDriveApi {
  const auth = () => w.config()[AUTH_KEY] as BaiduDriveAuth | null
  return new BaiduDriveApi({
    baseUrl: () => serviceUrl(w.config(), 'baiduDrive'),
    auth,
    refreshAccessToken: driveTokenRefresher('baidu', {
      post: w.post,
      loggedIn: () => Boolean(w.config()['account.auth']),
      auth,
      store: (next) => w.updateConfig(AUTH_KEY, next),
    }),
  })
}

export function installBaiduDrive(w: DriveWiring): BaiduDriveApi {
  const client = createBaiduDriveApi(w)
  api = client
  registerDrivePlayback('BAIDU_DRIVE', {
    logName: 'baidu',
    getDownloadUrl: (song) => client.getDownloadUrl(song.fileId),
    getFileSize: async (song) => (await client.openFile(song.fileId)).size ?? 0,
  })
  registerLyricFetcher('BAIDU_DRIVE', new BaiduLyricFetcher(client))
  registerScanner(
    'baiduDrive',
    (config) => new BaiduScanner(client, config[SELECTED_KEY] as SelectedFolder[] | null),
  )
  source = new BaiduSource({
    config: w.config,
    updateConfig: w.updateConfig,
    deleteConfigByKeys: w.deleteConfigByKeys,
    scan: (selected) => void new BaiduScanner(client, selected).start(),
    reportSelection: (selected) =>
      w.post('/3rd_drive/v2/update_selected', { params: { typ3: 'BAIDU_DRIVE', selected } }),
    openUrl: (url) => opener.openUrl(url),
  })
  return client
}

export function useBaiduDriveApi(): BaiduDriveApi {
  if (!api) throw new Error('Baidu Netdisk is not installed yet')
  return api
}

export function useBaiduSource(): BaiduSource {
  if (!source) throw new Error('Baidu Netdisk is not installed yet')
  return source
}
