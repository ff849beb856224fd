// The playback services, created once when the UI is created: the queue controller first.
import { watch } from 'vue'
import { audioRepository, playListRepository } from '../db'
import { bus } from '../../bus'
import { logger } from '../../host'
import type { ConfigStore } from '../../stores/config'
import type { PlayerStore } from '../../stores/player'
import type { PlaylistStore } from '../../stores/playlist'
import type { Config } from '../../models/config'
import type { AudioRecord, PlayerVolume } from '../../models/records'
import { PlaylistController } from './playlist-controller'
import { PlayerController } from './player-controller'
import { PlayService } from './play-service'
import { DownloadService } from './download-service'
import { CacheCleaner } from './cache-cleaner'

export { PlaylistController } from './playlist-controller'
export { PlayerController, PRELOAD_AT_MS } from './player-controller'
export { PlayService } from './play-service'
export { DownloadService } from './download-service'
export { CacheCleaner } from './cache-cleaner'
export { cacheSize, clearAudioCache, formatCacheSize } from './cache-size'
export { registerDrivePlayback, type DrivePlayback } from './drives'

declare global {
  interface Window {
    /** Test builds only: lets a test fill the queue as the library views will. */
    __PLAYBACK__?: {
      player: PlayerController
      playlist: PlaylistController
      storedQueue: () => Promise<AudioRecord[]>
    }
  }
}

let playlistController: PlaylistController | null = null
let playerController: PlayerController | null = null

/** The stores the playback controllers work on, handed in by start-up. */
export interface PlaybackStores {
  config: ConfigStore
  playlist: PlaylistStore
  player: PlayerStore
}

export async function installPlayback(stores: PlaybackStores): Promise<void> {
  const { config, playlist: playlistStore, player: playerStore } = stores

  const playlist = new PlaylistController(
    playlistStore,
    {
      get: () => config.config,
      set: (key, value) => config.updateConfig(key, value),
    },
    playListRepository,
    audioRepository,
  )
  await playlist.init()
  // Another library was opened: the queue shown is read from it; a failure keeps the old one.
  bus.on('dbChange', () => {
    playlist.reInit().catch((e) => logger('playback').failure('重新读取播放队列失败', e))
  })
  playlistController = playlist

  playerController = new PlayerController({
    playerStore,
    playlistStore,
    playlist,
    playService: new PlayService((s) => playerStore.changePlayStatus(s)),
    downloadService: new DownloadService(),
    playCounter: audioRepository,
    volume: {
      get: () => config.config['player.volume'],
      set: (v: PlayerVolume) => config.updateConfig('player.volume', v),
    },
  })
  // A whole new settings document (the data was cleared): the bar shows and uses its
  // volume, mute and play mode at once, not after a restart.
  const player = playerController
  watch(
    () => config.config,
    (doc) => {
      player.applyStoredVolume()
      if (doc['player.playMode']) playlistStore.playMode = doc['player.playMode']
    },
  )
  if (__TEST_HOOKS__)
    window.__PLAYBACK__ = {
      player: playerController,
      playlist,
      storedQueue: () => playListRepository.queryPlaylist(),
    }
}

export function usePlaylistController(): PlaylistController {
  if (!playlistController) throw new Error('playback is not installed yet')
  return playlistController
}

export function usePlayerController(): PlayerController {
  if (!playerController) throw new Error('playback is not installed yet')
  return playerController
}

export function createCacheCleaner(config: () => Config): CacheCleaner {
  return new CacheCleaner(config)
}
