// The enrichment queue of one scan run: songs are looked up and stored one at a time, in
// the order the scanner handed them over, so that the run's closing task comes last.
import { batchedLogger } from '../../host'
import type { AlbumRecord, ArtistRecord, AudioRecord } from '../../models/records'
import type { Config } from '../../models/config'
import { formatDuration } from '../../utils'
import { errorText } from '../../utils/errors'
import {
  albumRepository,
  artistRepository,
  audioRepository,
  type AlbumRepository,
  type ArtistRepository,
  type AudioRepository,
} from '../db'
import type { MetadataCandidate } from '../metadata/types'
import { candidateRecords, reportCandidate } from '../metadata/report'
import { lookupServices, type LookupServices } from './lookups'

// A line or two per song: handed to the host in batches.
const log = batchedLogger('services/scan/scrape-service.ts')
// The database's cost is mostly per write, not per document: songs are written in
// batches, and while one batch is being written the next one gathers.
/** A batch this large is written without waiting for the delay. */
const WRITE_BATCH = 200
/**
 * At most this many songs go into one write: a write holds its songs' stored form (several
 * copies of each on their way into the database) in the web process until it commits.
 * Each write also has costs of its own (the commit, the change feed's read); with one
 * feed per collection that reads back only what it must, writes of 500 scan as fast
 * against the peer as writes of 1,000, and leave the page 50 MiB smaller.
 */
const MAX_WRITE = 500
/**
 * Enrichment waits for the database when this many songs are waiting to be written: one
 * full write's worth, ready when the write in flight ends. The database is the slower
 * side, so a deeper buffer only held more songs in the web process (2,000 behind writes
 * of 1,000 left it some 20-50 MiB larger after a 10,000-song scan, at the same speed).
 */
const MAX_BUFFERED = MAX_WRITE
/** A song waits at most this long for others to share its write. */
const WRITE_DELAY_MS = 250
/** Queued songs whose presence in the library is read in one go. */
const LOOKAHEAD = 500

/** The counters a run moves; the "syncStore" store in the page. */
export interface ScrapeCounters {
  taskCntIncrement(): void
  taskCntDecrement(): void
  taskGroupCntIncrement(): void
  taskGroupCntDecrement(): void
}

export interface ScrapeServiceOptions {
  audios?: Pick<AudioRepository, 'queryAudioById' | 'existingAudioIds' | 'addAudiosWhenAbsent'>
  albums?: Pick<AlbumRepository, 'addAlbumsWhenAbsent'>
  artists?: Pick<ArtistRepository, 'addArtistsWhenAbsent'>
  lookups?: LookupServices
  syncStore?: ScrapeCounters
  /** The settings; the account in force names the records. */
  configStore?: { config: Config }
}

/** The page's scan counters and settings, handed in at start-up. */
export interface ScrapeStores {
  syncStore: ScrapeCounters
  configStore: { config: Config }
}

let pageStores: ScrapeStores | null = null

/** Start-up hands every later run the page's stores (a run may still bring its own). */
export function provideScrapeStores(stores: ScrapeStores | null): void {
  pageStores = stores
}

function installedStores(): ScrapeStores {
  if (!pageStores) throw new Error('scan stores are not installed yet')
  return pageStores
}

export class ScrapeService {
  private readonly audios: NonNullable<ScrapeServiceOptions['audios']>
  private readonly albums: NonNullable<ScrapeServiceOptions['albums']>
  private readonly artists: NonNullable<ScrapeServiceOptions['artists']>
  private readonly lookups: LookupServices
  private readonly sync: ScrapeCounters
  private readonly configStore: { config: Config }
  private tail: Promise<void> = Promise.resolve()
  // Ids of the songs submitted, in order; those from `checked` on were not looked up yet.
  private readonly queued: string[] = []
  private checked = 0
  private readonly known = new Map<string, boolean>()
  // Records enriched but not yet written, and the album and artist ids this run has seen.
  private audioBuffer: AudioRecord[] = []
  private albumBuffer: AlbumRecord[] = []
  private artistBuffer: ArtistRecord[] = []
  private readonly tileIds = new Set<string>()
  // Songs submitted whose enrichment has not begun, and a walk waiting for fewer of them.
  private waiting = 0
  private roomWanted: { below: number; resolve: () => void } | null = null
  private writeTimer: ReturnType<typeof setTimeout> | undefined
  private writing: Promise<void> | null = null
  // The writes of artists and albums, one after the other; never rejects.
  private tiles: Promise<void> = Promise.resolve()
  private tilesWriting = 0

  constructor(options: ScrapeServiceOptions = {}) {
    this.audios = options.audios ?? audioRepository
    this.albums = options.albums ?? albumRepository
    this.artists = options.artists ?? artistRepository
    this.lookups = options.lookups ?? lookupServices()
    this.sync = options.syncStore ?? installedStores().syncStore
    this.configStore = options.configStore ?? installedStores().configStore
  }

  get accountId(): string {
    return this.configStore.config.account?.accountId ?? 'guest'
  }

  /** Settles once every task submitted so far has run and its songs are written. */
  whenIdle(): Promise<void> {
    return this.tail.then(() => this.flush()).finally(() => log.flush())
  }

  private submit(task: () => Promise<void> | void): void {
    // A failing task must not hold up the ones behind it.
    this.tail = this.tail.then(task).catch((e) => log.warn(errorText(e)))
  }

  submitDoBeforeTask(fn?: () => unknown): void {
    this.submit(async () => {
      try {
        await fn?.()
      } finally {
        this.sync.taskGroupCntIncrement()
      }
    })
  }

  submitDoAfterTask(fn?: () => unknown): void {
    this.submit(async () => {
      try {
        await this.flush()
        await fn?.()
      } finally {
        this.sync.taskGroupCntDecrement()
      }
    })
  }

  submitScrapeTask(audio: AudioRecord): void {
    this.sync.taskCntIncrement()
    this.queued.push(audio.id)
    this.waiting++
    this.submit(async () => {
      this.waiting--
      if (this.roomWanted && this.waiting < this.roomWanted.below) {
        this.roomWanted.resolve()
        this.roomWanted = null
      }
      let buffered = false
      try {
        buffered = await this.scrape(audio)
      } finally {
        // A buffered song counts as done once it is written.
        if (!buffered) this.sync.taskCntDecrement()
      }
    })
  }

  /**
   * Settles once fewer than `below` submitted songs wait for their enrichment. A walk is
   * far quicker than enrichment; without a bound it would hold every song of a large
   * folder tree in the queue at once, and the page keeps the memory that peak took.
   */
  room(below: number): Promise<void> {
    if (this.waiting < below) return Promise.resolve()
    this.roomWanted?.resolve()
    return new Promise((resolve) => (this.roomWanted = { below, resolve }))
  }

  /** Whether a song with this id is in the library. */
  async isExist(audio: AudioRecord): Promise<boolean> {
    let found = this.known.get(audio.id)
    if (found === undefined) {
      await this.lookAhead(audio.id)
      found = this.known.get(audio.id)
    }
    this.known.delete(audio.id)
    if (found !== undefined) return found
    return (await this.audios.queryAudioById(audio.id)) !== undefined
  }

  /**
   * The ids among these that the library lacks, read in one go; the answer is kept for
   * the songs' own turn in the queue.
   */
  async absentIds(ids: string[]): Promise<Set<string>> {
    const stored = await this.audios.existingAudioIds(ids)
    for (const id of ids) this.known.set(id, stored.has(id))
    return new Set(ids.filter((id) => !stored.has(id)))
  }

  /** Reads at once whether this song and the ones queued behind it are in the library. */
  private async lookAhead(id: string): Promise<void> {
    const at = this.queued.indexOf(id, this.checked)
    if (at < 0) return
    const ids = this.queued.slice(at, at + LOOKAHEAD)
    this.checked = at + ids.length
    const stored = await this.audios.existingAudioIds(ids)
    for (const i of ids) this.known.set(i, stored.has(i))
  }

  /** True when the song went to the write buffer. */
  private async scrape(audio: AudioRecord): Promise<boolean> {
    if (await this.isExist(audio)) return false
    log.info(`音频【${audio.fileName}】本地库中不存在，准备开始刮削`)
    let candidate: MetadataCandidate | undefined
    let album: AlbumRecord | undefined
    let artists: ArtistRecord[] | undefined
    try {
      const found = await this.lookUp(audio)
      if (found) {
        const c = Date.now()
        const records = this.records(found, c)
        await this.saveArtists(records.artists)
        await this.saveAlbum(records.album)
        ;[candidate, album, artists] = [found, records.album, records.artists]
      }
    } catch (e) {
      log.warn(`metadata err：${JSON.stringify(errorText(e))}`)
      candidate = album = artists = undefined
    }
    await this.saveAudio(audio, album, artists, candidate)
    return true
  }

  /** The file name split by the AI service, then the product's metadata, then the music service's. */
  private async lookUp(audio: AudioRecord): Promise<MetadataCandidate | undefined> {
    const { audioInfo, metadata, scrapeClient } = this.lookups
    const info = await audioInfo.info(audio.fileName)
    const artist = info.isInferred ? info.inferredArtist : info.artist
    log.info(`AI推理,歌曲：【${info.songName}】艺术家：【${artist}】`)
    // A server that fails is treated like one that knows nothing.
    const own = await metadata.fetchAudioMetadata(info.songName, artist).catch(() => undefined)
    if (own) return structuredClone(own)
    const found = structuredClone(await scrapeClient.scraping(info.songName, artist))
    await reportCandidate(this.lookups.metadata, found)
    return found
  }

  private records(
    candidate: MetadataCandidate,
    c: number,
  ): { album: AlbumRecord; artists: ArtistRecord[] } {
    return candidateRecords(candidate, this.accountId, c)
  }

  /** Each artist is stored only when no record has its id yet. */
  async saveArtists(artists: ArtistRecord[]): Promise<void> {
    for (const artist of artists) {
      if (this.tileIds.has(artist.id)) continue
      this.tileIds.add(artist.id)
      this.artistBuffer.push(artist)
    }
  }

  /** Stored only when no record has its id yet. */
  async saveAlbum(album: AlbumRecord): Promise<void> {
    if (this.tileIds.has(album.id)) return
    this.tileIds.add(album.id)
    this.albumBuffer.push(album)
  }

  /**
   * Creates the song, with whatever metadata was found. When another run stored the same
   * song meanwhile, that copy stays. Songs are written in batches: at the latest after a
   * short delay, when the batch is full, or when the run ends.
   */
  async saveAudio(
    audio: AudioRecord,
    album?: AlbumRecord,
    artists?: ArtistRecord[],
    candidate?: MetadataCandidate,
  ): Promise<void> {
    const record: AudioRecord = { ...audio }
    if (artists && artists.length > 0) {
      record.artistNames = artists.map((a) => a.artistName).join(',')
      record.artistIds = artists.map((a) => a.artistId).join(',')
    }
    if (album) {
      record.albumId = album.albumId
      record.albumName = album.albumName
      record.albumImg = album.albumImg
    }
    if (candidate) {
      record.indexAlbum = candidate.indexAlbum
      record.songId = candidate.songId
      record.songName = candidate.songName
      record.duration = candidate.duration
      record.durationFmt = formatDuration(candidate.duration)
      record.extId = candidate.extId
      record.hasMetadata = true
    }
    this.audioBuffer.push(record)
    if (this.audioBuffer.length < WRITE_BATCH) {
      this.writeTimer ??= setTimeout(() => this.startWrite(), WRITE_DELAY_MS)
      return
    }
    if (this.writing && this.audioBuffer.length >= MAX_BUFFERED) await this.writing
    this.startWrite()
  }

  /** Writes everything buffered so far, including what gathers while it writes. */
  async flush(): Promise<void> {
    for (;;) {
      if (this.writing) await this.writing
      else if (this.audioBuffer.length + this.albumBuffer.length + this.artistBuffer.length > 0)
        this.startWrite()
      else return this.tiles
    }
  }

  /**
   * Starts writing the buffers unless a write of songs is running; that one starts the
   * next. The artists and albums gathered so far are written at once either way: while
   * one write stores its songs, the next one's artists and albums go to their own
   * databases, instead of in turn before its songs. They are still stored before any song
   * of theirs: a write of songs first waits for every artist and album written so far.
   */
  private startWrite(): void {
    clearTimeout(this.writeTimer)
    this.writeTimer = undefined
    // Beside a write of songs, only when none is under way: they gather meanwhile, so that
    // one write takes many instead of one write each.
    if (this.writing) {
      if (this.tilesWriting === 0) void this.writeTiles()
      return
    }
    const tiles = this.writeTiles()
    const audios = this.audioBuffer.slice(0, MAX_WRITE)
    this.audioBuffer = this.audioBuffer.slice(MAX_WRITE)
    this.writing = this.write(tiles, audios).finally(() => {
      this.writing = null
      if (this.audioBuffer.length >= WRITE_BATCH) this.startWrite()
      else if (this.audioBuffer.length > 0)
        this.writeTimer ??= setTimeout(() => this.startWrite(), WRITE_DELAY_MS)
    })
  }

  /** Queues the buffered artists and albums; settles once every one queued is written. */
  private writeTiles(): Promise<void> {
    const [artists, albums] = [this.artistBuffer, this.albumBuffer]
    if (artists.length + albums.length === 0) return this.tiles
    this.artistBuffer = []
    this.albumBuffer = []
    // Each collection on its own: songs are kept even when their album could not be.
    const steps: [string, () => Promise<unknown>][] = [
      ['艺术家', () => this.artists.addArtistsWhenAbsent(artists)],
      ['专辑', () => this.albums.addAlbumsWhenAbsent(albums)],
    ]
    this.tilesWriting++
    this.tiles = this.tiles.then(async () => {
      for (const [what, step] of steps) {
        try {
          await step()
        } catch (e) {
          log.warn(`保存${what}失败：${errorText(e)}`)
        }
      }
      this.tilesWriting--
    })
    return this.tiles
  }

  private async write(tiles: Promise<void>, audios: AudioRecord[]): Promise<void> {
    try {
      await tiles
      if (audios.length > 0) await this.audios.addAudiosWhenAbsent(audios)
    } catch (e) {
      log.warn(`保存音频失败：${errorText(e)}`)
    } finally {
      for (let i = 0; i < audios.length; i++) this.sync.taskCntDecrement()
    }
  }
}
