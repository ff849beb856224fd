// What the settings views do with Baidu Netdisk: authorise or browse, accept the grant the
// browser hands back, confirm a selection, and leave the source.
import type { Config } from '../../../models/config'
import type { BaiduDriveAuth, SelectedFolder } from '../../../models/records'
import { serviceUrl } from '../../melody/services'
import { confirmSelection, type SelectionDeps } from '../selection'
import { authorizeUrl } from './auth'

const BAIDU = 'audio.source.remoteSource.baiduDrive'
export const AUTH_KEY = `${BAIDU}.auth`
export const SELECTED_KEY = `${BAIDU}.selected`
export const CLIENT_ID_KEY = `${BAIDU}.clientId`

export const NOT_CONFIGURED = '未配置百度网盘授权信息，无法授权'

export interface BaiduSourceDeps extends SelectionDeps {
  config(): Config
  deleteConfigByKeys(keys: string[]): Promise<void>
  openUrl(url: string): Promise<unknown>
}

export class BaiduSource {
  constructor(private readonly deps: BaiduSourceDeps) {}

  /** Authorised: the folder chooser can be shown instead of the browser. */
  canBrowse(): boolean {
    return Boolean(this.deps.config()[AUTH_KEY])
  }

  selected(): SelectedFolder[] {
    return [...((this.deps.config()[SELECTED_KEY] as SelectedFolder[] | null) ?? [])]
  }

  /** Opens Baidu's authorisation page in the browser; fails when not configured. */
  async openAuthorisation(): Promise<void> {
    const c = this.deps.config()
    const oauthBase = serviceUrl(c, 'baiduDriveOAuth')
    const redirectUri = serviceUrl(c, 'melodyBaiduRedirect')
    const clientId = c[CLIENT_ID_KEY] as string | null | undefined
    if (!oauthBase || !redirectUri || !clientId) throw NOT_CONFIGURED
    const accountId = c.account?.accountId || 'guest'
    await this.deps.openUrl(authorizeUrl({ oauthBase, redirectUri, clientId, accountId }))
  }

  accept(auth: BaiduDriveAuth): Promise<void> {
    return this.deps.updateConfig(AUTH_KEY, auth)
  }

  /** Stores the ticked folders, scans them and tells the product server. */
  confirm(ticked: SelectedFolder[]): Promise<void> {
    const selection = ticked.map(({ fileId, path }) => ({ fileId, path }))
    return confirmSelection(this.deps, SELECTED_KEY, selection, '百度网盘')
  }

  /** Forgets the selection and the authorisation. */
  leave(): Promise<void> {
    return this.deps.deleteConfigByKeys([SELECTED_KEY, AUTH_KEY])
  }
}
