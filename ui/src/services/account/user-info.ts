// The account's user information at the product's server, and the drive settings it
// carries (the server keeps a copy of the account's drive authorisations and folders).
import type { Config } from '../../models/config'
import type {
  AccountAuth,
  AliyunDriveAuth,
  BaiduDriveAuth,
  SelectedFolder,
} from '../../models/records'
import { UNREADABLE, type MelodyClient } from '../melody'

export interface AliyunDriveAudioSource {
  aliyunDriveAuth?: AliyunDriveAuth | null
  driveId?: string | null
  resourceDriveId?: string | null
  backupDriveId?: string | null
  selected?: SelectedFolder[] | null
}

export interface BaiduDriveAudioSource {
  baiduDriveAuth?: BaiduDriveAuth | null
  selected?: SelectedFolder[] | null
}

export interface UserInfo {
  accountId: string
  uuid: string
  username: string
  aliyunDriveAudioSource?: AliyunDriveAudioSource | null
  baiduDriveAudioSource?: BaiduDriveAudioSource | null
}

const ALIYUN = 'audio.source.remoteSource.aliyunDrive'
const BAIDU = 'audio.source.remoteSource.baiduDrive'

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v)

/** The server's answer, checked: an account id, uuid and name, and records where sources are given. */
export function readUserInfo(data: unknown): UserInfo {
  if (!isRecord(data)) throw UNREADABLE
  const id = data.accountId
  if ((typeof id !== 'string' && typeof id !== 'number') || String(id) === '') throw UNREADABLE
  const info: UserInfo = {
    accountId: String(id),
    uuid: typeof data.uuid === 'string' ? data.uuid : String(data.uuid ?? ''),
    username: typeof data.username === 'string' ? data.username : '',
  }
  for (const key of ['aliyunDriveAudioSource', 'baiduDriveAudioSource'] as const) {
    const v = data[key]
    if (v === undefined || v === null) continue
    if (!isRecord(v)) throw UNREADABLE
    if (v.selected !== undefined && v.selected !== null && !Array.isArray(v.selected))
      throw UNREADABLE
    ;(info as unknown as Record<string, unknown>)[key] = v
  }
  return info
}

export async function fetchUserInfo(client: MelodyClient): Promise<UserInfo> {
  return readUserInfo(await client.get('/sys/v2/user_info'))
}

/**
 * Start-up, in memory only: the account's server-side drive settings over the local ones.
 * The Aliyun Drive authorisation and drive ids are taken only when none is stored here.
 */
export function overlayServerSources(config: Config, info: UserInfo): void {
  const ali = info.aliyunDriveAudioSource ?? null
  if (!config[`${ALIYUN}.auth`]) {
    config[`${ALIYUN}.auth`] = ali?.aliyunDriveAuth ?? null
    config[`${ALIYUN}.driveId`] = ali?.driveId ?? null
    config[`${ALIYUN}.backupDriveId`] = ali?.backupDriveId ?? null
    config[`${ALIYUN}.resourceDriveId`] = ali?.resourceDriveId ?? null
  }
  config[`${ALIYUN}.selected`] = ali?.selected ?? null
  const baidu = info.baiduDriveAudioSource ?? null
  config[`${BAIDU}.auth`] = baidu?.baiduDriveAuth ?? null
  config[`${BAIDU}.selected`] = baidu?.selected ?? null
}

/** Start-up step 2: fails at once with "未登录" without a stored login. */
export async function refreshAccountAtStartup(config: Config, client: MelodyClient): Promise<void> {
  const auth = config['account.auth'] as AccountAuth | null | undefined
  if (!auth?.token) throw '未登录'
  overlayServerSources(config, await fetchUserInfo(client))
}
