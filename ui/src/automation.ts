// Hooks for pages that a test owns, loaded by test builds only (the UI test build, and the
// bundle the app embeds for its end-to-end runs and the scan benchmark). They let a run
// hold the lookups of a scan to watch its counters, or make them answer at once to time
// the queue alone.
import { errorText } from './utils'
import { albumRepository, artistRepository, audioRepository, libraryDatabase } from './services/db'
import type { MetadataCandidate } from './services/metadata/types'
import {
  LocalScanner,
  resetLookupServices,
  setLookupServices,
  UNREACHABLE_LOOKUPS,
  type LookupServices,
} from './services/scan'
import { useSyncStore } from './stores/sync'

export interface ScanRun {
  folder: string
  state: 'walking' | 'enriching' | 'done' | 'failed'
  /** performance.now() stamps, ms. */
  startedAt: number
  walkedAt: number | null
  doneAt: number | null
  error: string | null
  /** Time spent in each library step (total ms, calls), for a breakdown of the queue. */
  steps: Record<string, { ms: number; calls: number }>
}

export interface ScanHooks {
  /** Lookups for runs started from now on: unreachable (the default), held, or instant. */
  useLookups(kind: 'unreachable' | 'held' | 'instant'): void
  /** Lets every held lookup go on, answering as an unreachable service would. */
  releaseLookups(): void
  /** Starts a local scan without waiting for it; `run()` follows it. */
  scan(folder: string): void
  run(): ScanRun | null
  counters(): {
    syncStatus: boolean
    scanCnt: number
    todoCnt: number
    completedCnt: number
    taskGroupCnt: number
  }
  /** Local songs in the library database. */
  countLocalSongs(): Promise<number>
}

declare global {
  interface Window {
    __SCAN__?: ScanHooks
    /** The open library database, for tests that seed or read it directly. */
    __LIBRARY__?: typeof libraryDatabase
    /** The library's repositories, for benchmarks that time the queries the views make. */
    __REPOSITORIES__?: {
      audios: typeof audioRepository
      albums: typeof albumRepository
      artists: typeof artistRepository
    }
  }
}

/** "歌手 - 歌名" as the language model would split it; otherwise the whole name is the title. */
function splitName(fileName: string): { songName: string; artist: string | null } {
  const at = fileName.indexOf(' - ')
  if (at < 0) return { songName: fileName, artist: null }
  return { artist: fileName.slice(0, at), songName: fileName.slice(at + 3) }
}

/**
 * Every song is unknown to the product's server and found at the music service, so each one
 * takes the longest path through the queue: lookup, report, then artist, album and song stored.
 */
export function instantLookups(): LookupServices {
  return {
    audioInfo: {
      info: async (fileName) => ({
        ...splitName(fileName),
        inferredArtist: null,
        isInferred: false,
      }),
    },
    metadata: {
      fetchAudioMetadata: async () => null,
      prepareReportArtist: async (_name, extId) => ({
        exist: true,
        url: '',
        key: `artist/${extId}.jpg`,
        artistId: `a-${extId}`,
      }),
      prepareReportAlbum: async (extId) => ({
        exist: true,
        url: '',
        albumId: `b-${extId}`,
        key: `album/${extId}.jpg`,
      }),
      prepareReportAudio: async (_songName, ...rest) => ({ songId: `s-${rest[rest.length - 1]}` }),
      transformImage: async () => {},
    },
    scrapeClient: {
      scraping: async (songName, artist): Promise<MetadataCandidate> => {
        const artistName = artist ?? '群星'
        return {
          songId: '',
          songName,
          album: {
            albumId: `x-${artistName}`,
            albumName: `${artistName} 精选`,
            albumImg: 'https://example.invalid/album.jpg',
            albumRelease: '2020-01-01',
            artistId: `x-${artistName}`,
            artistName,
          },
          artists: [{ artistName, artistId: `x-${artistName}`, artistImg: '' }],
          duration: 180,
          indexAlbum: 1,
          extId: `x-${songName}`,
        }
      },
    },
  }
}

let release: (() => void) | null = null
let held: Promise<void> = Promise.resolve()

function heldLookups(): LookupServices {
  held = new Promise((resolve) => (release = resolve))
  return {
    ...UNREACHABLE_LOOKUPS,
    audioInfo: {
      info: (fileName) => held.then(() => UNREACHABLE_LOOKUPS.audioInfo.info(fileName)),
    },
  }
}

let current: ScanRun | null = null

/** The repository with the time of each of its calls added to `steps`, by method name. */
function timed<T extends object>(steps: ScanRun['steps'], label: string, repo: T): T {
  return new Proxy(repo, {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver)
      if (typeof value !== 'function') return value
      const name = `${label}.${String(key)}`
      return (...args: unknown[]) => {
        const step = (steps[name] ??= { ms: 0, calls: 0 })
        const t0 = performance.now()
        const stop = () => {
          step.ms += performance.now() - t0
          step.calls++
        }
        const result: unknown = value.apply(target, args)
        if (result instanceof Promise) return result.finally(stop)
        stop()
        return result
      }
    },
  })
}

async function countLocalSongs(): Promise<number> {
  const { rows } = await libraryDatabase
    .collection('audios')
    .db.allDocs({ startkey: 'local:', endkey: 'local:\uffff' })
  return rows.length
}

export const scanHooks: ScanHooks = {
  useLookups(kind) {
    release?.()
    release = null
    if (kind === 'unreachable') resetLookupServices()
    else setLookupServices(kind === 'held' ? heldLookups() : instantLookups())
  },
  releaseLookups() {
    release?.()
    release = null
  },
  scan(folder) {
    const run: ScanRun = {
      folder,
      state: 'walking',
      startedAt: performance.now(),
      walkedAt: null,
      doneAt: null,
      error: null,
      steps: {},
    }
    current = run
    const scanner = new LocalScanner(folder, {
      audios: timed(run.steps, 'audios', audioRepository),
      albums: timed(run.steps, 'albums', albumRepository),
      artists: timed(run.steps, 'artists', artistRepository),
    })
    scanner
      .start()
      .then(() => {
        run.walkedAt = performance.now()
        run.state = 'enriching'
        return scanner.done()
      })
      .then(() => {
        run.doneAt = performance.now()
        run.state = 'done'
      })
      .catch((e) => {
        run.state = 'failed'
        run.error = errorText(e)
      })
  },
  run: () => (current ? { ...current, steps: structuredClone(current.steps) } : null),
  counters() {
    const s = useSyncStore()
    return { syncStatus: s.syncStatus, ...s.scrapeStatus }
  },
  countLocalSongs,
}

window.__SCAN__ = scanHooks
window.__LIBRARY__ = libraryDatabase
window.__REPOSITORIES__ = {
  audios: audioRepository,
  albums: albumRepository,
  artists: artistRepository,
}
