// The account operations of the page: logging in with the tokens of the login page,
// logging out, deleting the account, switching the library to another account, and
// clearing the local data (offered while nobody is logged in).
import { nextTick } from 'vue'
import { log } from '../../host'
import { DEFAULT_CONFIG, EMPTY_AUDIO, GUEST_ACCOUNT, type Config } from '../../models/config'
import type { Account, AccountAuth } from '../../models/records'
import { errorText } from '../../utils/errors'
import {
  albumRepository,
  artistRepository,
  audioRepository,
  favoriteRepository,
  libraryDatabase,
  playListRepository,
} from '../db'
import { reloadFavorites, useFavoriteController } from '../favorites'
import { melodyClient } from '../melody'
import { usePlayerController, usePlaylistController } from '../playback'
import { librarySync } from '../sync'
import { fetchUserInfo, type UserInfo } from './user-info'

export {
  refreshAccountAtStartup,
  overlayServerSources,
  readUserInfo,
  type UserInfo,
} from './user-info'
export { whoami, sos, reportParams } from './reports'
export { LoginFlow, loginFlow, MELODY_LINK } from './login-flow'

const HERE = 'account/index.ts'
const ALIYUN = 'audio.source.remoteSource.aliyunDrive'
const BAIDU = 'audio.source.remoteSource.baiduDrive'

/**
 * Values the deployment supplies (service addresses, OAuth client ids, the AI key). The
 * program has no screen to enter them again, so clearing the user's data keeps them.
 */
export function isDeploymentKey(key: string): boolean {
  return (
    key === 'ai.apiKey' ||
    key === 'audio.source.remoteSource.aliyunDrive.clientId' ||
    key === 'audio.source.remoteSource.baiduDrive.clientId' ||
    key.startsWith('service.')
  )
}

/** The "config" store as the account operations use it. */
export interface AccountSettingsStore {
  config: Config
  updateConfig(key: string, value: unknown): Promise<void>
  deleteConfigByKeys(keys: string[]): Promise<void>
  setConfig(doc: Config): Promise<void>
}

let settingsStore: AccountSettingsStore | null = null

/** Start-up hands the account operations the "config" store. */
export function provideAccountSettings(store: AccountSettingsStore | null): void {
  settingsStore = store
}

function accountSettingsStore(): AccountSettingsStore {
  if (!settingsStore) throw new Error('account settings are not installed yet')
  return settingsStore
}

/** The five collections of the library, the play queue's included. */
const LIBRARY = [
  audioRepository,
  albumRepository,
  artistRepository,
  favoriteRepository,
  playListRepository,
]

export class AccountService {
  /** Stores the tokens, reads who logged in and the drive settings, then switches library. */
  async login(
    token: string,
    refreshToken: string,
    tokenExpire: number | string,
    refreshTokenExpire: number | string,
  ): Promise<void> {
    const store = accountSettingsStore()
    const auth: AccountAuth = { token, refreshToken, tokenExpire, refreshTokenExpire }
    const before = store.config['account.auth'] ?? null
    await store.updateConfig('account.auth', auth)
    let info: UserInfo
    try {
      info = await fetchUserInfo(melodyClient)
    } catch (e) {
      // Tokens without a known account would show a login that never happened.
      await store.updateConfig('account.auth', before)
      throw e
    }
    const account: Account = { accountId: info.accountId, uuid: info.uuid, username: info.username }
    await store.updateConfig('account', account)
    const ali = info.aliyunDriveAudioSource
    if (ali) {
      await store.updateConfig(`${ALIYUN}.auth`, ali.aliyunDriveAuth ?? null)
      await store.updateConfig(`${ALIYUN}.driveId`, ali.driveId ?? null)
      await store.updateConfig(`${ALIYUN}.resourceDriveId`, ali.resourceDriveId ?? null)
      await store.updateConfig(`${ALIYUN}.backupDriveId`, ali.backupDriveId ?? null)
      await store.updateConfig(`${ALIYUN}.selected`, ali.selected ?? [])
    }
    const baidu = info.baiduDriveAudioSource
    if (baidu) {
      await store.updateConfig(`${BAIDU}.auth`, baidu.baiduDriveAuth ?? null)
      await store.updateConfig(`${BAIDU}.selected`, baidu.selected ?? [])
    }
    await this._reInit(info.accountId)
    void librarySync.start()
  }

  /** Back to the guest library; the local folder, WebDAV and the backup drive ids stay. */
  async logout(): Promise<void> {
    await this.resetPlayer()
    const store = accountSettingsStore()
    store.config['player.playing'] = { ...EMPTY_AUDIO, tags: [] }
    await Promise.all([
      store.updateConfig('account.auth', null),
      store.updateConfig('account', { ...GUEST_ACCOUNT }),
      store.updateConfig(`${ALIYUN}.auth`, null),
      store.updateConfig(`${ALIYUN}.driveId`, null),
      store.updateConfig(`${ALIYUN}.selected`, null),
      store.updateConfig(`${BAIDU}.auth`, null),
      store.updateConfig(`${BAIDU}.selected`, null),
      store.updateConfig('player.playing', { ...EMPTY_AUDIO, tags: [] }),
    ])
    librarySync.stop()
    await this._reInit(GUEST_ACCOUNT.accountId)
  }

  /** Deletes the account at the server, logs out and deletes its local library. */
  async cancelAccount(): Promise<void> {
    const accountId = (accountSettingsStore().config.account as Account | undefined)?.accountId
    void log.info('开始删除账户', HERE)
    await melodyClient.delete('/sys/cancel_account')
    await this.logout()
    if (accountId && accountId !== GUEST_ACCOUNT.accountId) await libraryDatabase.delete(accountId)
  }

  /** Opens the account's library and reloads the queue and the playlists from it. */
  async _reInit(accountId: string): Promise<void> {
    await libraryDatabase.switch(accountId)
    await usePlaylistController().reInit()
    await reloadFavorites()
  }

  private async resetPlayer(): Promise<void> {
    try {
      await usePlayerController().reset()
    } catch (e) {
      void log.warn(`重置播放器失败：${errorText(e)}`, HERE)
    }
  }

  /** Clears every local datum of the current account: player, lists, settings, library. */
  async emptyData(): Promise<void> {
    await this.resetPlayer()

    useFavoriteController().clear()
    const playlist = usePlaylistController()
    playlist.empty()
    await this.resetSettings()

    // The emptied queue is being stored as well; purging under that rewrite would race it.
    await nextTick()
    await playlist.flush()
    await Promise.all(LIBRARY.map((r) => r.purgeAll()))
  }

  private async resetSettings(): Promise<void> {
    const configStore = accountSettingsStore()
    const old = configStore.config
    // A copy: the defaults are frozen, and the store's document is written to in place.
    const doc = structuredClone(DEFAULT_CONFIG) as Config
    for (const [key, value] of Object.entries(old)) {
      if (isDeploymentKey(key) && !(key in doc)) doc[key] = value
    }
    // Keys outside the new document would come back from the store file at the next start.
    const stale = Object.keys(old).filter((k) => !(k in doc))
    await configStore.setConfig(doc)
    if (stale.length > 0) await configStore.deleteConfigByKeys(stale)
  }
}

export const accountService = new AccountService()
