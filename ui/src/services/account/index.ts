// The account operations of the page. Clearing the local data is offered while nobody is
// logged in; logging in and out and deleting the account come with the product server.
import { nextTick } from 'vue'
import { log } from '../../host'
import { DEFAULT_CONFIG, type Config } from '../../models/config'
import {
  albumRepository,
  artistRepository,
  audioRepository,
  favoriteRepository,
  playListRepository,
} from '../db'
import { usePlayerController, usePlaylistController } from '../playback'
import { useConfigStore } from '../../stores/config'
import { useFavoriteStore } from '../../stores/favorite'

const HERE = 'account/index.ts'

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

/** The five collections of the library, the play queue's included. */
const LIBRARY = [
  audioRepository,
  albumRepository,
  artistRepository,
  favoriteRepository,
  playListRepository,
]

export class AccountService {
  /** Clears every local datum of the current account: player, lists, settings, library. */
  async emptyData(): Promise<void> {
    try {
      await usePlayerController().reset()
    } catch (e) {
      void log.warn(`重置播放器失败：${JSON.stringify(e)}`, HERE)
    }

    useFavoriteStore().clear()
    const playlist = usePlaylistController()
    playlist.empty()
    await this.resetSettings()

    // The emptied queue is being stored as well; purging under that rewrite would race it.
    await nextTick()
    await playlist.flush()
    await Promise.all(LIBRARY.map((r) => r.purgeAll()))
  }

  private async resetSettings(): Promise<void> {
    const configStore = useConfigStore()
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
