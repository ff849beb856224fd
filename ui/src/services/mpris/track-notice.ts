// A desktop notification when a new song starts, if the user switched it on in the settings.
import { watch, type WatchStopHandle } from 'vue'
import type { PlayerStore } from '../../stores/player'
import type { PlaylistStore } from '../../stores/playlist'

export const NOTIFY_SETTING = 'desktop.notifyOnTrackChange'

export interface TrackNoticeDeps {
  playerStore: PlayerStore
  playlistStore: PlaylistStore
  enabled(): boolean
  notify(title: string, body: string): Promise<unknown>
}

export class TrackNotice {
  private stop: WatchStopHandle | null = null
  /** The song last announced: pausing and resuming it announces nothing. */
  private announced: string | null = null

  constructor(private readonly deps: TrackNoticeDeps) {}

  start(): void {
    const { playerStore: player, playlistStore: queue } = this.deps
    this.stop = watch(
      () => [player.status, queue.playing.id] as const,
      ([status, id]) => {
        if (status !== 'PLAYING' || id === this.announced) return
        this.announced = id
        const song = queue.playing
        if (song.audioFrom === 'NONE' || !this.deps.enabled()) return
        void this.deps.notify(song.songName, song.artistNames).catch(() => {})
      },
    )
  }

  dispose(): void {
    this.stop?.()
    this.stop = null
  }
}
