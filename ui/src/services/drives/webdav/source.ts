// What the WebDAV views do: test and store a connection, confirm a selection, leave.
import type { Config } from '../../../models/config'
import type { SelectedFolder, WebdavDriveAuth } from '../../../models/records'
import { confirmSelection, type SelectionDeps } from '../selection'

const WEBDAV = 'audio.source.remoteSource.webdavDrive'
/** The whole record, password included, is a credential: kept in the secret store. */
export const AUTH_KEY = `${WEBDAV}.auth`
export const SELECTED_KEY = `${WEBDAV}.selected`

export const INVALID_CONNECTION = '连接信息无效'

export interface WebdavSourceDeps extends SelectionDeps {
  config(): Config
  deleteConfigByKeys(keys: string[]): Promise<void>
  ping(auth: WebdavDriveAuth): Promise<boolean>
}

export class WebdavSource {
  constructor(private readonly deps: WebdavSourceDeps) {}

  auth(): WebdavDriveAuth | null {
    return (this.deps.config()[AUTH_KEY] as WebdavDriveAuth | null) ?? null
  }

  selected(): SelectedFolder[] {
    return [...((this.deps.config()[SELECTED_KEY] as SelectedFolder[] | null) ?? [])]
  }

  /**
   * Tests the connection and stores it when the server accepts it; true then. A refused
   * test leaves the stored connection as it was.
   */
  async connect(auth: WebdavDriveAuth): Promise<boolean> {
    let accepted = false
    try {
      accepted = (await this.deps.ping(auth)) === true
    } catch {
      accepted = false
    }
    if (!accepted) return false
    await this.deps.updateConfig(AUTH_KEY, auth)
    return true
  }

  /** Stores the ticked folders, scans them and tells the product server. */
  confirm(ticked: SelectedFolder[]): Promise<void> {
    const selection = ticked.map(({ fileId, path }) => ({ fileId, path }))
    return confirmSelection(this.deps, SELECTED_KEY, selection, 'WebDAV')
  }

  /** Forgets the selection and the connection. */
  leave(): Promise<void> {
    return this.deps.deleteConfigByKeys([SELECTED_KEY, AUTH_KEY])
  }
}
