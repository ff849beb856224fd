import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord } from '../../src/models/records'
import type { PlayMode } from '../../src/models/enums'
import { usePlayerStore } from '../../src/stores/player'
import { usePlaylistStore } from '../../src/stores/playlist'
import { PlaylistController } from '../../src/services/playback/playlist-controller'
import { PlayerController } from '../../src/services/playback/player-controller'
import { PlayService } from '../../src/services/playback/play-service'
import { DownloadService } from '../../src/services/playback/download-service'

export const CACHE_AUDIOS = '/home/user/.local/share/orvalin/caches/audios'

export function song(n: number, extra: Partial<AudioRecord> = {}): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['aliyun'],
    id: `uacct:${n}`,
    uid: 'acct',
    songName: `Song ${n}`,
    fileName: `song${n}`,
    fileExt: 'mp3',
    path: '/music',
    fileId: `file${n}`,
    size: 1000 + n,
    duration: 180,
    audioFrom: 'LOCAL_FILE_SYSTEM',
    ...extra,
  }
}

export const songs = (n: number) => Array.from({ length: n }, (_, i) => song(i))

/** The stored queue, in memory. */
export class MemoryQueue {
  stored: AudioRecord[] = []
  writes = 0
  async queryPlaylist() {
    return [...this.stored]
  }
  async emptyPlaylist() {
    this.stored = []
  }
  async addAudios(audios: AudioRecord[]) {
    this.writes++
    this.stored.push(...audios)
  }
}

export interface Rig {
  host: FakeHost
  playlist: PlaylistController
  player: PlayerController
  playerStore: ReturnType<typeof usePlayerStore>
  playlistStore: ReturnType<typeof usePlaylistStore>
  queue: MemoryQueue
  settings: Record<string, unknown>
  radio: AudioRecord[]
  dialogs: string[]
  toasts: string[]
  counted: string[]
  downloads: DownloadService
}

export interface RigOptions {
  queue?: AudioRecord[]
  playingIndex?: number
  mode?: PlayMode
  settings?: Record<string, unknown>
}

/** Both controllers over the in-memory host, a memory queue and a scripted radio. */
export async function rig(opts: RigOptions = {}): Promise<Rig> {
  const host = new FakeHost()
  setBridge(host)
  setActivePinia(createPinia())
  const playerStore = usePlayerStore()
  const playlistStore = usePlaylistStore()
  const queue = new MemoryQueue()
  queue.stored = [...(opts.queue ?? [])]
  const settings: Record<string, unknown> = { ...opts.settings }
  if (opts.mode) settings['player.playMode'] = opts.mode
  if (opts.playingIndex !== undefined && opts.queue)
    settings['player.playing'] = opts.queue[opts.playingIndex]
  const radio: AudioRecord[] = []
  const playlist = new PlaylistController(
    playlistStore,
    {
      get: () => settings as never,
      set: async (k, v) => {
        settings[k] = v
      },
    },
    queue,
    { getOne: async () => radio.shift() },
  )
  await playlist.init()
  const dialogs: string[] = []
  const toasts: string[] = []
  const counted: string[] = []
  const downloads = new DownloadService()
  const player = new PlayerController({
    playerStore,
    playlistStore,
    playlist,
    playService: new PlayService((s) => playerStore.changePlayStatus(s)),
    downloadService: downloads,
    playCounter: { audioPlayCountIncrement: async (id) => void counted.push(id) },
    volume: {
      get: () => settings['player.volume'] as never,
      set: async (v) => {
        settings['player.volume'] = v
      },
    },
    toast: (m) => void toasts.push(m),
    errorDialog: async (m) => void dialogs.push(m),
  })
  return {
    host,
    playlist,
    player,
    playerStore,
    playlistStore,
    queue,
    settings,
    radio,
    dialogs,
    toasts,
    counted,
    downloads,
  }
}

export const flush = () => new Promise((r) => setTimeout(r, 0))
