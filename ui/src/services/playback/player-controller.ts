// The operations the views call, and the handlers of the engine's events.
import { toast } from '../toast'
import {
  commands,
  dialog,
  listen,
  logger,
  type PlayerResponse,
  type PlayStatus,
  type UnlistenFn,
} from '../../host'
import type { AudioRecord, PlayerVolume } from '../../models/records'
import type { PlayMode } from '../../models/enums'
import type { PlayerStore } from '../../stores/player'
import type { PlaylistStore } from '../../stores/playlist'
import type { PlaylistController } from './playlist-controller'
import type { PlayService } from './play-service'
import type { DownloadService } from './download-service'
import { failureText } from './errors'

/** Where the pre-cache of the following song is asked for, in ms of playback. */
export const PRELOAD_AT_MS = 20000

const log = logger('player-controller.ts')

export interface PlayCounter {
  audioPlayCountIncrement(id: string): Promise<void>
}

export interface VolumeSettings {
  get(): PlayerVolume | null | undefined
  set(value: PlayerVolume): Promise<void>
}

export interface PlayerControllerDeps {
  playerStore: PlayerStore
  playlistStore: PlaylistStore
  playlist: PlaylistController
  playService: PlayService
  downloadService: DownloadService
  playCounter: PlayCounter
  volume: VolumeSettings
  /** A transient message; identical messages merge into one. */
  toast?: (msg: string) => void
  /** The error dialog titled "Orvalin". */
  errorDialog?: (msg: string) => Promise<unknown>
}

const defaultToast = (msg: string) => {
  toast({ message: msg, type: 'error', grouping: true })
}
const defaultErrorDialog = (msg: string) => dialog.message(msg, { title: 'Orvalin', kind: 'error' })

export class PlayerController {
  isPreload = false
  private readonly unlisten: UnlistenFn[] = []
  /** "ERR" events so far: a play answer that arrives after one must not hide it. */
  private failuresReported = 0
  private readonly player: PlayerStore
  private readonly queue: PlaylistStore
  private readonly playlist: PlaylistController
  private readonly toast: (msg: string) => void
  private readonly errorDialog: (msg: string) => Promise<unknown>

  constructor(private readonly deps: PlayerControllerDeps) {
    this.player = deps.playerStore
    this.queue = deps.playlistStore
    this.playlist = deps.playlist
    this.toast = deps.toast ?? defaultToast
    this.errorDialog = deps.errorDialog ?? defaultErrorDialog
    this.applyStoredVolume()
    this.player.changePlayStatus('STOP')
    this.registerEvents()
  }

  /** Takes the volume and mute from the settings (at start, and after they were reset). */
  applyStoredVolume(): void {
    const stored = this.deps.volume.get()
    if (stored) this.player.changeVolume(Boolean(stored.isMute), Number(stored.volume))
  }

  dispose(): void {
    for (const off of this.unlisten.splice(0)) off()
  }

  private registerEvents(): void {
    this.unlisten.push(
      listen('onstart', () => {
        this.isPreload = false
        this.player.changePlayStatus('PLAYING')
        const id = this.queue.playing.id
        void this.deps.playCounter
          .audioPlayCountIncrement(id)
          .catch((e) => log.failure('播放次数更新失败', e))
      }),
      listen('ondevicechange', () => this.player.reset()),
      listen('ontimeupdate', ({ payload }) => {
        const current = payload.current_duration
        this.player.ontimeupdate(current, payload.total_duration ?? this.player.duration)
        if (!this.isPreload && current >= PRELOAD_AT_MS) {
          this.isPreload = true
          void this.preloadNext()
        }
      }),
      listen('onmetadata', ({ payload }) => {
        if (payload.total_duration !== null) this.player.onmetadata(payload.total_duration)
      }),
      // Nobody awaits an event handler: what fails here is shown and logged here.
      listen(
        'onended',
        () => void this.onEnded().catch((e) => this.reportFailure('播放下一首失败', e)),
      ),
      listen('onbuffer', ({ payload }) => this.player.onbuffer(payload)),
      listen('onstatuschange', ({ payload }) => {
        const res = typeof payload === 'string' ? null : payload
        const status = (res ? res.play_status : payload) as PlayStatus
        if (status === 'ERR') this.failuresReported++
        this.player.changePlayStatus(status)
        if (status === 'ERR') this.toast(res?.msg ?? '')
      }),
    )
  }

  /** The error dialog says why; the log says what was being done as well. */
  private showError(what: string, e: unknown): void {
    log.failure(what, e)
    this.errorDialog(failureText(e)).catch((why) => log.failure('显示错误失败', why))
  }

  private reportFailure(what: string, e: unknown): void {
    this.toast(log.failure(what, e))
  }

  private async preloadNext(): Promise<void> {
    try {
      const song = await this.playlist.preloadNextAudio()
      if (song) await this.deps.downloadService.prepareLoading(song)
    } catch {
      // A failed pre-cache only means the song streams when its turn comes.
    }
  }

  private async onEnded(): Promise<void> {
    if (this.queue.playMode === 'SINGLE_LOOP') return this.playOrPause()
    const at = await this.playlist.next()
    if (at !== null) await this.playWithIdx(at)
  }

  /** Makes `song` the playing one and starts it from the beginning. */
  async _play(song: AudioRecord): Promise<void> {
    this.queue.playing = song
    try {
      await commands.reset()
    } catch (e) {
      this.showError('重置播放器失败', e)
    }
    this.player.reset()
    // A status of the previous song may have arrived while the engine was resetting.
    this.player.reset()
    const volume = this.player.isMute ? 0 : this.player.volume / 100
    try {
      const failuresBefore = this.failuresReported
      const answer: PlayerResponse | null = await this.deps.playService.play(song, { volume })
      // A stream can fail before its "PENDING" answer arrives: the failure is newer.
      const failedMeanwhile = this.failuresReported !== failuresBefore
      if (answer?.play_status && !failedMeanwhile) this.player.changePlayStatus(answer.play_status)
    } catch (e) {
      // A stream that never started must not leave the bar waiting for it.
      if (this.player.status === 'PENDING') this.player.changePlayStatus('STOP')
      if (song.audioFrom === 'NONE') {
        // The placeholder record: nothing was ever played, so there is nothing to replay.
        log.failure('没有可播放的歌曲', e)
        return
      }
      this.showError('播放失败', e)
    }
  }

  async playWithAudio(song: AudioRecord): Promise<void> {
    if (song.id === this.queue.playing.id) return
    let index = this.playlist.indexOf(song.id)
    if (index === -1) {
      const current = this.playlist.currentIndex
      index =
        current === -1 ? this.playlist.addAudio(song) : this.playlist.insertAudio(current + 1, song)
    }
    // Chosen by the user: in shuffle mode the order starts anew from this song.
    await this._play(this.playlist.startAt(index))
  }

  async playAudios(songs: AudioRecord[]): Promise<void> {
    if (songs.length === 0) return
    this.playlist.playMode = 'LIST_LOOP'
    this.playlist.rebuild(songs)
    await this._play(this.playlist.startAt(0))
  }

  async playWithIdx(index: number): Promise<void> {
    const song = this.playlist.seek(index)
    if (song) await this._play(song)
  }

  async playOrPause(): Promise<void> {
    const { play_status, msg } = await commands.status()
    switch (play_status) {
      case 'STOP':
        return this._play(this.queue.playing)
      case 'ERR':
        await this.errorDialog(msg)
        return
      case 'PAUSE':
      case 'PLAYING':
        await commands.playOrPause()
        return
      default:
        return
    }
  }

  async next(): Promise<void> {
    const at = await this.playlist.next()
    if (at !== null) await this.playWithIdx(at)
  }

  async previou(): Promise<void> {
    const at = await this.playlist.previous()
    if (at !== null) await this.playWithIdx(at)
  }

  /** Only within the buffered part of the song. */
  async seek(ms: number): Promise<void> {
    const { buffer, duration } = this.player
    if (buffer === 0 || ms >= buffer * duration) return
    try {
      await commands.seek(ms)
      this.player.seek(ms)
    } catch (e) {
      log.failure('跳转失败', e)
    }
  }

  async mute(): Promise<void> {
    const isMute = !this.player.isMute
    const volume = this.player.volume
    await commands.setVolume(isMute ? 0 : volume / 100)
    this.player.changeVolume(isMute, volume)
    await this.deps.volume.set({ volume, isMute })
  }

  /** `volume` from 0 to 100; 0 mutes. */
  async changeVolume(volume: number): Promise<void> {
    await commands.setVolume(volume / 100)
    const isMute = volume === 0
    this.player.changeVolume(isMute, volume)
    await this.deps.volume.set({ volume, isMute })
  }

  changePlayMode(): PlayMode {
    return this.playlist.changePlayMode()
  }

  async add2Playlist(song: AudioRecord, playNext = false): Promise<void> {
    const current = this.playlist.currentIndex
    const at = this.playlist.indexOf(song.id)
    if (at !== -1) {
      if (playNext && at !== current + 1) {
        this.playlist.remove(at)
        this.playlist.insertAudio(current + 1, song)
      }
      return
    }
    if (playNext) this.playlist.insertAudio(current + 1, song)
    else this.playlist.addAudio(song)
  }

  async removeAudio(index: number): Promise<void> {
    const entry = this.playlist.playlist[index]
    if (!entry) return
    if (this.queue.playMode !== 'RADIO' && entry.id === this.queue.playing.id) await this.reset()
    this.playlist.remove(index)
  }

  async emptyPlaylist(): Promise<void> {
    this.playlist.empty()
    await this.reset()
  }

  async reset(): Promise<void> {
    await commands.reset()
    this.player.reset()
  }
}
