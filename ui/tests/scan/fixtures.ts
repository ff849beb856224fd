import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import {
  AlbumRepository,
  ArtistRepository,
  AudioRepository,
  LibraryDatabase,
} from '../../src/services/db'
import type { Config } from '../../src/models/config'
import type { AudioRecord } from '../../src/models/records'
import type { AudioInfo, MetadataCandidate } from '../../src/services/metadata/types'
import {
  LocalScanner,
  UNREACHABLE_LOOKUPS,
  type LookupServices,
  type ScrapeServiceOptions,
} from '../../src/services/scan'
import { useSyncStore } from '../../src/stores/sync'

let seq = 0
/** A fresh account per library: fake-indexeddb is shared by the whole file. */
export const freshAccount = () => `scan${Date.now().toString(36)}${seq++}`

/** Puts files of the given sizes into the fake host's disk. */
export function addFiles(host: FakeHost, files: Record<string, number>): void {
  for (const [path, size] of Object.entries(files)) host.files.set(path, btoa('x'.repeat(size)))
}

export interface Rig {
  host: FakeHost
  lib: LibraryDatabase
  account: string
  audios: AudioRepository
  albums: AlbumRepository
  artists: ArtistRepository
  sync: ReturnType<typeof useSyncStore>
  /** What a scanner needs to feed this rig's library and counters. */
  options(lookups?: Partial<LookupServices>): ScrapeServiceOptions
  /** A scanner of `folder` on this rig's library and counters, not started. */
  scanner(folder: string | null, lookups?: Partial<LookupServices>): LocalScanner
  /** Runs one scan of `folder` to its end, closing task included. */
  scan(folder: string | null, lookups?: Partial<LookupServices>): Promise<LocalScanner>
  storedAudios(): Promise<AudioRecord[]>
  logs(level?: string): string[]
  close(): Promise<void>
}

export async function openRig(): Promise<Rig> {
  const host = new FakeHost()
  setBridge(host)
  setActivePinia(createPinia())
  const account = freshAccount()
  const lib = new LibraryDatabase()
  await lib.open(account)
  const audios = new AudioRepository(lib)
  const albums = new AlbumRepository(lib)
  const artists = new ArtistRepository(lib)
  const sync = useSyncStore()
  const configStore = { config: { account: { accountId: account } } as unknown as Config }
  const rig: Rig = {
    host,
    lib,
    account,
    audios,
    albums,
    artists,
    sync,
    options(lookups = {}) {
      return {
        audios,
        albums,
        artists,
        syncStore: sync,
        configStore,
        lookups: { ...UNREACHABLE_LOOKUPS, ...lookups },
      }
    },
    scanner(folder, lookups = {}) {
      return new LocalScanner(folder, rig.options(lookups))
    },
    async scan(folder, lookups = {}) {
      const scanner = rig.scanner(folder, lookups)
      await scanner.start()
      await scanner.done()
      return scanner
    },
    async storedAudios() {
      const res = await lib.collection('audios').db.allDocs({ include_docs: true })
      return res.rows
        .filter((r) => !r.id.startsWith('_design/'))
        .map((r) => {
          const { _id, _rev, ...rest } = r.doc as Record<string, unknown>
          void _id
          void _rev
          return rest as unknown as AudioRecord
        })
    },
    logs(level) {
      // Single lines and batches, in the order the host received them.
      return host.calls
        .flatMap((c) =>
          c.cmd === 'plugin:log|log'
            ? [c.args]
            : c.cmd === 'plugin:log|log_batch'
              ? (c.args.records as Record<string, unknown>[])
              : [],
        )
        .filter((r) => !level || r.level === level)
        .map((r) => r.message as string)
    },
    async close() {
      await lib.close()
      setBridge(null)
    },
  }
  return rig
}

/** Splits "Artist - Title" the way the language model would, stating the artist. */
export function stated(fileName: string): AudioInfo {
  const [artist, songName] = fileName.includes(' - ') ? fileName.split(' - ') : [null, fileName]
  return { songName, artist, inferredArtist: null, isInferred: false }
}

export function candidate(n: number, extra: Partial<MetadataCandidate> = {}): MetadataCandidate {
  return {
    songId: `song${n}`,
    songName: `Title ${n}`,
    album: {
      albumId: `album${n}`,
      albumName: `Album ${n}`,
      albumImg: `covers/album${n}.png`,
      albumRelease: '2020-01-01',
      artistId: `artist${n}`,
      artistName: `Artist ${n}`,
    },
    artists: [{ artistName: `Artist ${n}`, artistId: `artist${n}`, artistImg: `faces/${n}.png` }],
    duration: 185,
    indexAlbum: n,
    extId: `ext${n}`,
    ...extra,
  }
}
