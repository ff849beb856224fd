// A WebDAV server as a source: catalogued like the drives, but not played on the desktop
// (the play routine refuses it) and not rescanned by the refresh button.
import type { WebdavDriveAuth } from '../../../models/records'
import type { DriveWiring } from '../wiring'
import { pingWebdav, WebdavDriveApi } from './api'
import { WebdavScanner } from './scanner'
import { AUTH_KEY, WebdavSource } from './source'

export {
  WebdavDriveApi,
  adjustHref,
  baseName,
  connectionUrl,
  escapePath,
  hostAuth,
  pingWebdav,
} from './api'
export type { WebdavEntry } from './api'
export { WebdavScanner } from './scanner'
export { WebdavSource, AUTH_KEY, SELECTED_KEY, INVALID_CONNECTION } from './source'

let api: WebdavDriveApi | null = null
let source: WebdavSource | null = null

export function installWebdav(w: DriveWiring): WebdavDriveApi {
  const client = new WebdavDriveApi({ auth: () => w.config()[AUTH_KEY] as WebdavDriveAuth | null })
  api = client
  source = new WebdavSource({
    config: w.config,
    updateConfig: w.updateConfig,
    deleteConfigByKeys: w.deleteConfigByKeys,
    ping: pingWebdav,
    scan: (selected) => void new WebdavScanner(client, selected).start(),
    reportSelection: (selected) =>
      w.post('/3rd_drive/update_selected', { params: { typ3: 'WEBDAV_DRIVE', selected } }),
  })
  return client
}

export function useWebdavApi(): WebdavDriveApi {
  if (!api) throw new Error('WebDAV is not installed yet')
  return api
}

export function useWebdavSource(): WebdavSource {
  if (!source) throw new Error('WebDAV is not installed yet')
  return source
}
