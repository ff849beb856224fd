// The page's side of the desktop's media controls (media keys, sound menu, lock screen):
// it reports the player's state to the host whenever something a control shows changes,
// and answers the host's requests through the playback controllers, which stay the owners
// of the queue, the play mode and the volume.
import { watch, type WatchStopHandle } from 'vue'
import { log, mpris, type MprisReport, type MprisRequest, type UnlistenFn } from '../../host'
import type { AudioRecord } from '../../models/records'
import type { PlayMode } from '../../models/enums'
import type { PlayerStore } from '../../stores/player'
import type { PlaylistStore } from '../../stores/playlist'
import { errorText } from '../../utils/errors'

const HERE = 'services/mpris'

/** What the bridge needs of the playback controllers. */
export interface PlaybackControls {
  playOrPause(): Promise<void>
  next(): Promise<void>
  previou(): Promise<void>
  seek(ms: number): Promise<void>
  changeVolume(volume: number): Promise<void>
  reset(): Promise<void>
}

export interface MprisDeps {
  playerStore: PlayerStore
  playlistStore: PlaylistStore
  player: PlaybackControls
  setPlayMode(mode: PlayMode): void
  /** The local file of the song's cover, or null. */
  coverFile(song: AudioRecord): Promise<string | null>
  /** Sends a report (the host by default). */
  report?: (r: MprisReport) => Promise<unknown>
  /** Subscribes to the host's requests (the host by default). */
  onRequest?: (cb: (r: MprisRequest) => void) => UnlistenFn
}

const PLAY_MODES: readonly string[] = ['SINGLE_LOOP', 'LIST_LOOP', 'SHUFFLE', 'RADIO']
const isPlayMode = (mode: string): mode is PlayMode => PLAY_MODES.includes(mode)

export function fileUrl(path: string): string {
  return 'file://' + path.split('/').map(encodeURIComponent).join('/')
}

export class MprisBridge {
  private readonly stops: (WatchStopHandle | UnlistenFn)[] = []
  private artFor = ''
  private artUrl: string | undefined
  private pending = false
  private seeked = false

  constructor(private readonly deps: MprisDeps) {}

  start(): void {
    const { playerStore: player, playlistStore: queue } = this.deps
    const onRequest = this.deps.onRequest ?? mpris.onRequest
    this.stops.push(onRequest((r) => void this.handle(r)))
    // Everything a control shows except the running position, which the host extrapolates.
    this.stops.push(
      watch(
        () => [
          player.status,
          player.duration,
          player.volume,
          player.isMute,
          queue.playing.id,
          queue.playing.songName,
          queue.playing.artistNames,
          queue.playing.albumName,
          queue.playing.albumImg,
          queue.playMode,
          queue.sequence.length,
        ],
        () => this.schedule(),
      ),
    )
    this.stops.push(
      player.$onAction(({ name, after }) => {
        if (name === 'seek')
          after(() => {
            this.seeked = true
            this.schedule()
          })
      }),
    )
    this.schedule()
  }

  dispose(): void {
    for (const stop of this.stops.splice(0)) stop()
  }

  /** One report per turn of the event loop, however many fields changed in it. */
  private schedule(): void {
    if (this.pending) return
    this.pending = true
    queueMicrotask(() => void this.send())
  }

  private async send(): Promise<void> {
    this.pending = false
    const seeked = this.seeked
    this.seeked = false
    const song = this.deps.playlistStore.playing
    await this.refreshArt(song)
    const report = this.build(seeked)
    try {
      await (this.deps.report ?? mpris.update)(report)
    } catch (e) {
      void log.warn(`媒体控制状态更新失败:${errorText(e)}`, HERE)
    }
  }

  private async refreshArt(song: AudioRecord): Promise<void> {
    const key = `${song.id}\n${song.albumImg}`
    if (key === this.artFor) return
    this.artFor = key
    this.artUrl = undefined
    const file =
      song.audioFrom === 'NONE' ? null : await this.deps.coverFile(song).catch(() => null)
    if (key === this.artFor && file) this.artUrl = fileUrl(file)
  }

  build(seeked = false): MprisReport {
    const { playerStore: player, playlistStore: queue } = this.deps
    const song = queue.playing
    const loaded = song.audioFrom !== 'NONE'
    const n = queue.sequence.length
    return {
      status: player.status,
      track: loaded
        ? {
            id: song.id,
            title: song.songName,
            artist: song.artistNames,
            album: song.albumName,
            lengthMs: player.duration > 0 ? player.duration : Math.round(song.duration * 1000),
            ...(this.artUrl ? { artUrl: this.artUrl } : {}),
          }
        : null,
      positionMs: Math.max(0, Math.floor(player.currentTime)),
      volume: player.isMute ? 0 : player.volume / 100,
      playMode: queue.playMode,
      canGoNext: n > 0 || queue.playMode === 'RADIO',
      canGoPrevious: n > 0,
      ...(seeked ? { seeked: true } : {}),
    }
  }

  async handle(req: MprisRequest): Promise<void> {
    const { player } = this.deps
    const status = this.deps.playerStore.status
    try {
      switch (req.action) {
        case 'play':
          if (status === 'PAUSE' || status === 'STOP') await player.playOrPause()
          return
        case 'pause':
          if (status === 'PLAYING') await player.playOrPause()
          return
        case 'play_pause':
          return await player.playOrPause()
        case 'stop':
          return await player.reset()
        case 'next':
          return await player.next()
        case 'previous':
          return await player.previou()
        case 'seek':
          if (Number.isFinite(req.positionMs))
            await player.seek(Math.max(0, Math.floor(req.positionMs)))
          return
        case 'volume':
          if (Number.isFinite(req.volume))
            await player.changeVolume(Math.round(Math.min(1, Math.max(0, req.volume)) * 100))
          return
        case 'play_mode':
          if (isPlayMode(req.playMode)) this.deps.setPlayMode(req.playMode)
          return
      }
    } catch (e) {
      void log.warn(`媒体控制请求失败(${req.action}):${errorText(e)}`, HERE)
    }
  }
}
