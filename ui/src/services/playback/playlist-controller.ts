// The play queue and the play modes: which entry is current and which one comes next.
import { nextTick, watch } from 'vue'
import { EMPTY_AUDIO } from '../../models/config'
import type { AudioRecord } from '../../models/records'
import type { PlayMode } from '../../models/enums'
import type { PlaylistStore } from '../../stores/playlist'
import { plainCopy } from '../../utils'
import { logger } from '../../host'

const log = logger('playlist-controller.ts')

/** The queue's storage (collection "s1.playlist"). */
export interface QueueStorage {
  queryPlaylist(): Promise<AudioRecord[]>
  emptyPlaylist(): Promise<void>
  addAudios(audios: AudioRecord[]): Promise<void>
}

/** The one piece of the song library the queue needs: the radio pick. */
export interface RadioSource {
  getOne(): Promise<AudioRecord | undefined>
}

export interface PlaylistSettings {
  get(): { 'player.playMode'?: PlayMode | null; 'player.playing'?: AudioRecord | null }
  set(key: 'player.playMode' | 'player.playing', value: unknown): Promise<void>
}

const wrap = (p: number, n: number) => ((p % n) + n) % n

export class PlaylistController {
  readonly playModeCollection: PlayMode[] = ['SINGLE_LOOP', 'LIST_LOOP', 'SHUFFLE', 'RADIO']
  sequenceIndices: number[] = []
  shuffleIndices: number[] = []
  shuffleIndex = -1
  radioNextAudio: AudioRecord | null = null
  private stopWatchers: (() => void)[] = []
  /** Stored-queue rewrites run one after another so that two never interleave. */
  private persisting: Promise<void> = Promise.resolve()
  private loading = false
  /** The queue's ids at the last rebuild: a change that keeps them needs no new order. */
  private indexedIds = ''

  constructor(
    private readonly store: PlaylistStore,
    private readonly settings: PlaylistSettings,
    private readonly queue: QueueStorage,
    private readonly radio: RadioSource,
    private readonly random: () => number = Math.random,
  ) {}

  get currentIndex(): number {
    return this.store.sequenceIndex
  }
  get playlist(): AudioRecord[] {
    return this.store.sequence
  }
  get mode(): PlayMode {
    return this.store.playMode
  }
  get playing(): AudioRecord {
    return this.store.playing
  }
  set playMode(mode: PlayMode) {
    this.store.playMode = mode
  }

  /** Loads mode, playing song and queue, then follows and persists every change. */
  async init(): Promise<void> {
    const cfg = this.settings.get()
    if (cfg['player.playMode']) this.store.playMode = cfg['player.playMode']
    if (cfg['player.playing']) this.store.playing = cfg['player.playing']
    await this.load()
    this.installWatchers()
  }

  /** Reloads the queue from a newly opened library database. */
  async reInit(): Promise<void> {
    await this.load()
  }

  dispose(): void {
    for (const stop of this.stopWatchers) stop()
    this.stopWatchers = []
  }

  /** Resolves once every queue rewrite started so far has settled. */
  flush(): Promise<void> {
    return this.persisting
  }

  private async load(): Promise<void> {
    const stored = await this.queue.queryPlaylist().catch((e) => {
      log.failure('读取播放列表失败', e)
      return [] as AudioRecord[]
    })
    this.loading = true
    this.store.sequence = stored
    this.rebuildIndices()
    // The watcher sees this replacement on its next flush; it must not write it back.
    await nextTick()
    this.loading = false
  }

  private installWatchers(): void {
    this.stopWatchers.push(
      watch(
        () => this.store.sequence,
        () => {
          if (this.idsKey() !== this.indexedIds) this.rebuildIndices()
          if (!this.loading) this.persistQueue()
        },
        { deep: true },
      ),
      watch(
        () => this.store.playing,
        (song) => this.storeSetting('player.playing', plainCopy(song)),
        { deep: true },
      ),
      watch(
        () => this.store.playMode,
        (mode) => this.storeSetting('player.playMode', mode),
      ),
    )
  }

  /** Nobody waits for these writes; a failed one is logged. */
  private storeSetting(key: 'player.playMode' | 'player.playing', value: unknown): void {
    this.settings.set(key, value).catch((e) => log.failure('保存播放设置失败', e))
  }

  private persistQueue(): void {
    const snapshot = this.store.sequence.map((s) => plainCopy(s))
    this.persisting = this.persisting
      .then(async () => {
        await this.queue.emptyPlaylist()
        await this.queue.addAudios(snapshot)
      })
      .catch((e) => void log.failure('保存播放列表失败', e))
  }

  /** Rebuilt after every change of the queue: positions, and a fresh shuffle order. */
  private idsKey(): string {
    return this.store.sequence.map((s) => s.id).join('\n')
  }

  rebuildIndices(): void {
    this.indexedIds = this.idsKey()
    const n = this.store.sequence.length
    if (n === 0) {
      this.store.sequenceIndex = -1
      this.shuffleIndex = -1
      this.sequenceIndices = []
      this.shuffleIndices = []
      return
    }
    const i = this.indexOf(this.store.playing.id)
    this.sequenceIndices = Array.from({ length: n }, (_, k) => k)
    this.store.sequenceIndex = i
    const order = [...this.sequenceIndices]
    for (let k = n - 1; k > 0; k--) {
      const j = Math.floor(this.random() * (k + 1))
      ;[order[k], order[j]] = [order[j], order[k]]
    }
    if (i !== -1) {
      order.splice(order.indexOf(i), 1)
      order.unshift(i)
    }
    this.shuffleIndices = order
    this.shuffleIndex = 0
  }

  indexOf(id: string): number {
    return this.store.sequence.findIndex((s) => s.id === id)
  }

  /**
   * Makes a position current as a new start: the shuffle order is drawn afresh and begins
   * with it. Steps within the queue use `seek`, which keeps the order.
   */
  startAt(index: number): AudioRecord {
    this.store.playing = this.store.sequence[index]
    this.rebuildIndices()
    return this.seek(index)
  }

  /** Makes a position current and returns its entry. */
  seek(index: number): AudioRecord {
    this.store.sequenceIndex = index
    this.shuffleIndex = this.shuffleIndices.indexOf(index)
    return this.store.sequence[index]
  }

  next(): Promise<number | null> {
    return this.step(1)
  }

  previous(): Promise<number | null> {
    return this.step(-1)
  }

  private async step(step: 1 | -1): Promise<number | null> {
    const n = this.store.sequence.length
    const mode = this.store.playMode
    if (mode === 'RADIO' && step === 1) {
      const picked = this.radioNextAudio ?? (await this.radio.getOne().catch(() => undefined))
      this.radioNextAudio = null
      if (!picked) return null
      const at = this.indexOf(picked.id)
      return at !== -1 ? at : this.addAudio(picked)
    }
    return this.relative(step, n)
  }

  private relative(step: number, n: number): number | null {
    if (n === 0) return null
    if (this.store.playMode === 'SHUFFLE') {
      if (this.shuffleIndex === -1) return null
      return this.shuffleIndices[wrap(this.shuffleIndex + step, n)]
    }
    if (this.store.sequenceIndex === -1) return null
    return wrap(this.store.sequenceIndex + step, n)
  }

  /** The song that will follow; in radio mode it is picked now and kept for the next step. */
  async preloadNextAudio(): Promise<AudioRecord | null> {
    if (this.store.playMode === 'RADIO') {
      this.radioNextAudio = (await this.radio.getOne().catch(() => undefined)) ?? null
      return this.radioNextAudio
    }
    const at = this.relative(1, this.store.sequence.length)
    return at === null ? null : this.store.sequence[at]
  }

  changePlayMode(): PlayMode {
    const at = this.playModeCollection.indexOf(this.store.playMode)
    this.store.playMode = this.playModeCollection[(at + 1) % this.playModeCollection.length]
    return this.store.playMode
  }

  // Each change rebuilds the indices at once, so a step taken right after it is right; the
  // queue watcher rebuilds again (and stores the queue) for changes made elsewhere.
  addAudio(song: AudioRecord): number {
    this.store.sequence.push(song)
    this.rebuildIndices()
    return this.store.sequence.length - 1
  }

  insertAudio(index: number, song: AudioRecord): number {
    this.store.insertAudio(index, song)
    this.rebuildIndices()
    return index
  }

  rebuild(songs: AudioRecord[]): void {
    this.store.sequence = [...songs]
    this.rebuildIndices()
  }

  move(from: number, to: number): void {
    const [song] = this.store.sequence.splice(from, 1)
    this.store.sequence.splice(to, 0, song)
    this.rebuildIndices()
  }

  remove(index: number): void {
    this.store.sequence.splice(index, 1)
    this.rebuildIndices()
  }

  empty(): void {
    this.store.sequence = []
    this.store.playing = { ...EMPTY_AUDIO, tags: [] }
    this.rebuildIndices()
  }
}
