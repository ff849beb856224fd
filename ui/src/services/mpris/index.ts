// The desktop's player controls and the track-change notice, started once the playback
// controllers exist.
import type { Pinia } from 'pinia'
import { notification } from '../../host'
import { lookupCachedCover } from '../cover-cache'
import { DEFAULT_COVER } from '../../models/constants'
import { useConfigStore } from '../../stores/config'
import { usePlayerStore } from '../../stores/player'
import { usePlaylistStore } from '../../stores/playlist'
import { usePlayerController, usePlaylistController } from '../playback'
import { MprisBridge } from './bridge'
import { NOTIFY_SETTING, TrackNotice } from './track-notice'

export { MprisBridge, fileUrl, type MprisDeps, type PlaybackControls } from './bridge'
export { TrackNotice, NOTIFY_SETTING } from './track-notice'

export function installDesktopControls(pinia: Pinia): void {
  const playerStore = usePlayerStore(pinia)
  const playlistStore = usePlaylistStore(pinia)
  const config = useConfigStore(pinia)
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
    enabled: () => config.config[NOTIFY_SETTING] === true,
    notify: (title, body) => notification.notify(title, body),
  }).start()
}
