// The desktop's player controls and the track-change notice, started once the playback
// controllers exist.
import { notification } from '../../host'
import { lookupCachedCover } from '../cover-cache'
import { DEFAULT_COVER } from '../../models/constants'
import type { Config } from '../../models/config'
import type { PlayerStore } from '../../stores/player'
import type { PlaylistStore } from '../../stores/playlist'
import { usePlayerController, usePlaylistController } from '../playback'
import { MprisBridge } from './bridge'
import { NOTIFY_SETTING, TrackNotice } from './track-notice'

export { MprisBridge, fileUrl, type MprisDeps, type PlaybackControls } from './bridge'
export { TrackNotice, NOTIFY_SETTING } from './track-notice'

/** What the desktop controls follow, handed in by start-up. */
export interface DesktopControlStores {
  player: PlayerStore
  playlist: PlaylistStore
  config: () => Config
}

export function installDesktopControls(stores: DesktopControlStores): void {
  const { player: playerStore, playlist: playlistStore, config } = stores
  const playlist = usePlaylistController()
  new MprisBridge({
    playerStore,
    playlistStore,
    player: usePlayerController(),
    setPlayMode: (mode) => {
      playlist.playMode = mode
    },
    coverFile: async (song) =>
      !song.albumImg || song.albumImg === DEFAULT_COVER ? null : lookupCachedCover(song.albumImg),
  }).start()
  new TrackNotice({
    playerStore,
    playlistStore,
    enabled: () => config()[NOTIFY_SETTING] === true,
    notify: (title, body) => notification.notify(title, body),
  }).start()
}
