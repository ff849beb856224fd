// What the settings views do with Aliyun Drive: authorise or browse, accept the grant the
// browser hands back, confirm a selection, and leave the source.
import { log, logger } from '../../../host'
import { attempt } from '../../notify'
import type { Config } from '../../../models/config'
import type { SelectedFolder } from '../../../models/records'
import { authorizeUrl, type AliyunGrant } from './auth'
import { AUTH_KEY } from './token'
import { serviceUrl } from '../../melody/services'
import { errorText } from '../../../utils/errors'

const HERE = 'services/drives/aliyun/source.ts'

const ALIYUN = 'audio.source.remoteSource.aliyunDrive'
export const SELECTED_KEY = `${ALIYUN}.selected`
export const DRIVE_ID_KEY = `${ALIYUN}.driveId`
export const RESOURCE_DRIVE_ID_KEY = `${ALIYUN}.resourceDriveId`
export const BACKUP_DRIVE_ID_KEY = `${ALIYUN}.backupDriveId`
export const CLIENT_ID_KEY = `${ALIYUN}.clientId`

export const NOT_CONFIGURED = '未配置阿里云盘授权信息，无法授权'

/** A drive root offered in the drive chooser. */
export interface DriveRoot extends SelectedFolder {
  name: string
  driveId: string
}

export interface AliyunSourceDeps {
  config(): Config
  updateConfig(key: string, value: unknown): Promise<void>
  deleteConfigByKeys(keys: string[]): Promise<void>
  /** Starts a scan of the selection in the background. */
  scan(selected: SelectedFolder[]): void
  /** The product server's selection report; its outcome is not awaited. */
  reportSelection(selected: SelectedFolder[]): Promise<unknown>
  openUrl(url: string): Promise<unknown>
}

export class AliyunSource {
  constructor(private readonly deps: AliyunSourceDeps) {}

  /** Authorised, with a drive to offer: the chooser can be shown instead of the browser. */
  canBrowse(): boolean {
    const c = this.deps.config()
    return Boolean(c[AUTH_KEY] && (c[RESOURCE_DRIVE_ID_KEY] || c[BACKUP_DRIVE_ID_KEY]))
  }

  /** The drive roots, backup first; the default drive is not offered. */
  driveRoots(): DriveRoot[] {
    const c = this.deps.config()
    const roots: DriveRoot[] = []
    const backup = c[BACKUP_DRIVE_ID_KEY] as string | null
    const resource = c[RESOURCE_DRIVE_ID_KEY] as string | null
    if (backup) roots.push({ name: '备份盘', fileId: 'root', path: '', driveId: backup })
    if (resource) roots.push({ name: '资源盘', fileId: 'root', path: '', driveId: resource })
    return roots
  }

  selected(): SelectedFolder[] {
    return [...((this.deps.config()[SELECTED_KEY] as SelectedFolder[] | null) ?? [])]
  }

  /** Opens the platform's authorisation page in the browser; fails when not configured. */
  async openAuthorisation(): Promise<void> {
    const c = this.deps.config()
    // The web site that serves the authorisation page, and the product server's API.
    const oauthBase = serviceUrl(c, 'aliyunDriveOAuth')
    const melodyBase = serviceUrl(c, 'melodyApi')
    const clientId = c[CLIENT_ID_KEY] as string | null | undefined
    if (!oauthBase || !melodyBase || !clientId) throw NOT_CONFIGURED
    const accountId = c.account?.accountId || 'guest'
    await this.deps.openUrl(authorizeUrl({ oauthBase, melodyBase, clientId, accountId }))
  }

  /** Stores the grant: the authorisation and the three drive ids, written together. */
  async accept(grant: AliyunGrant): Promise<void> {
    await Promise.all([
      this.deps.updateConfig(AUTH_KEY, grant.auth),
      this.deps.updateConfig(DRIVE_ID_KEY, grant.driveId),
      this.deps.updateConfig(RESOURCE_DRIVE_ID_KEY, grant.resourceDriveId),
      this.deps.updateConfig(BACKUP_DRIVE_ID_KEY, grant.backupDriveId),
    ])
  }

  /** Stores the ticked folders, scans them and tells the product server. */
  async confirm(ticked: SelectedFolder[]): Promise<void> {
    const selection = ticked.map(({ fileId, path, driveId }) => ({ fileId, path, driveId }))
    await this.deps.updateConfig(SELECTED_KEY, selection)
    this.deps.scan(selection)
    void this.deps
      .reportSelection(selection)
      .catch((e) => void log.warn(`上报阿里云盘选择失败：${errorText(e)}`, HERE))
  }

  /**
   * The views' "确认": stores and scans the ticked folders. A failure is logged and shown;
   * resolves to whether the selection was stored.
   */
  confirmTicked(ticked: SelectedFolder[]): Promise<boolean> {
    return attempt(logger(HERE), '保存阿里云盘选择失败', () => this.confirm(ticked))
  }

  /** The chooser's "登出"; a failure is logged and shown. Resolves to whether it was done. */
  leaveSource(): Promise<boolean> {
    return attempt(logger(HERE), '登出异常', () => this.leave())
  }

  /** Forgets the selection, the default drive and the authorisation. */
  async leave(): Promise<void> {
    await this.deps.deleteConfigByKeys([SELECTED_KEY, DRIVE_ID_KEY, AUTH_KEY])
  }
}
