// Scans the one local folder of the settings, depth first, into the enrichment queue.
import { fs, log, type DirEntry, type FileTags } from '../../host'
import { md5Hex } from '../../utils'
import { errorText } from '../../utils/errors'
import { newAudioRecord, splitAudioName } from './audio-record'
import { ScrapeService, type ScrapeServiceOptions } from './scrape-service'
import { fillFromTags, hostTagReader, readTagsByPath } from './tag-fill'
import { embeddedCoverFolder } from '../cover-cache'

const LOCATION = 'services/scan/local-scanner.ts'
/** Size look-ups in flight at once while a folder is read. */
const STAT_CONCURRENCY = 32
/** Subfolders read ahead of the one being handed over. */
const READ_AHEAD = 2
/**
 * A folder's songs are handed over once fewer than this many wait for enrichment: enough
 * to keep enrichment busy while the next folders are read, few enough that a large
 * library does not sit in the queue all at once.
 */
const MAX_WAITING = 1000

function join(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`
}

/** Maps in order, with at most `limit` calls pending at a time. */
async function mapLimited<T, R>(items: T[], limit: number, fn: (item: T) => Promise<R>) {
  const out = new Array<R>(items.length)
  let next = 0
  const worker = async () => {
    while (next < items.length) {
      const i = next++
      out[i] = await fn(items[i])
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker))
  return out
}

export class LocalScanner {
  private run: Promise<void> = Promise.resolve()

  /**
   * @param folder the setting "audio.source.localSource"
   * @param options stand-ins for the repositories, lookups and stores (tests, benchmarks)
   */
  constructor(
    readonly folder: string | null | undefined,
    private readonly options: ScrapeServiceOptions = {},
  ) {}

  /** Walks the folder and queues every song; enrichment goes on after this settles. */
  async start(): Promise<void> {
    void log.info('开始刮削本地', LOCATION)
    if (!this.folder) {
      void log.warn('未选择本地目录', LOCATION)
      return
    }
    const scrape = new ScrapeService(this.options)
    const walked = this.scan(scrape, this.folder)
    this.run = walked.then(() => scrape.whenIdle())
    await walked
  }

  /** Settles when the enrichment of the latest run, closing task included, has finished. */
  done(): Promise<void> {
    return this.run
  }

  private async scan(scrape: ScrapeService, folder: string): Promise<void> {
    scrape.submitDoBeforeTask()
    try {
      await this.walk(scrape, folder, [folder])
    } finally {
      void log.info('本地刮削任务添加完毕', LOCATION)
      scrape.submitDoAfterTask()
    }
  }

  /**
   * Links are followed, so one file may be reached under several paths; a link back to a
   * folder the walk is inside would repeat without end, and is skipped.
   */
  private async loopsBack(link: string, ancestors: string[]): Promise<boolean> {
    const identity = await this.identity(link)
    if (identity === undefined) return false
    for (const folder of ancestors) if ((await this.identity(folder)) === identity) return true
    return false
  }

  private readonly identities = new Map<string, Promise<string | undefined>>()
  // Asked of the host once a run: every host call costs the page a few milliseconds.
  private coverFolder: Promise<string> | null = null

  private identity(path: string): Promise<string | undefined> {
    let known = this.identities.get(path)
    if (!known) {
      known = fs.stat(path).then(
        (st) => st.identity,
        () => undefined,
      )
      this.identities.set(path, known)
    }
    return known
  }

  /**
   * Hands over a folder's songs in listing order, each subfolder finished before the next
   * entry. The next few subfolders are read (listing, sizes, tags) while this one is handed
   * over, so the host reads files while the page works instead of in turn with it.
   */
  private async walk(
    scrape: ScrapeService,
    folder: string,
    ancestors: string[],
    prepared: Promise<PreparedFolder | null> = this.prepare(scrape, folder),
  ): Promise<void> {
    const here = await prepared
    if (!here) return
    const subfolders = here.entries.filter((e) => e.isDirectory)
    const ahead = new Map<
      string,
      Promise<{ sub: string; ready: Promise<PreparedFolder | null> } | null>
    >()
    const readAhead = (i: number) => {
      const entry = subfolders[i]
      if (!entry || ahead.has(entry.name)) return
      const sub = join(folder, entry.name)
      ahead.set(
        entry.name,
        (async () => {
          if (entry.isSymlink && (await this.loopsBack(sub, ancestors))) return null
          const ready = this.prepare(scrape, sub)
          // Awaited in its turn; until then a failure must not count as unhandled.
          ready.catch(() => undefined)
          return { sub, ready }
        })(),
      )
    }
    let nextSub = 0
    if (here.songs.size > 0) await scrape.room(MAX_WAITING)
    for (const entry of here.entries) {
      if (entry.isDirectory) {
        for (let i = nextSub; i < nextSub + READ_AHEAD; i++) readAhead(i)
        const started = await ahead.get(entry.name)!
        ahead.delete(entry.name)
        nextSub++
        if (!started) {
          void log.warn(`跳过指向上级目录的链接：${join(folder, entry.name)}`, LOCATION)
          continue
        }
        await this.walk(scrape, started.sub, [...ancestors, started.sub], started.ready)
        continue
      }
      const song = here.songs.get(entry.name)
      if (!song) continue
      const { fileName, fileExt } = song.song
      const record = newAudioRecord({
        id: `local:${song.fileId}`,
        uid: scrape.accountId,
        fileName,
        fileExt,
        path: folder,
        size: song.size,
        fileId: song.fileId,
        audioFrom: 'LOCAL_FILE_SYSTEM',
        tag: 'local',
      })
      scrape.submitScrapeTask(fillFromTags(record, here.tags.get(join(folder, entry.name))))
    }
  }

  /** A folder's listing and, for its songs, sizes, ids and (for those not stored yet) tags. */
  private async prepare(scrape: ScrapeService, folder: string): Promise<PreparedFolder | null> {
    let entries: DirEntry[]
    try {
      entries = await fs.readDir(folder)
    } catch (e) {
      void log.warn(`读取目录失败：${folder} ${errorText(e)}`, LOCATION)
      return null
    }
    // The listing carries the sizes; any it lacks are fetched side by side.
    const unsized = entries.filter(
      (e) => !e.isDirectory && e.isFile && typeof e.size !== 'number' && splitAudioName(e.name),
    )
    const sizes = new Map<string, number | null>(
      await mapLimited(unsized, STAT_CONCURRENCY, async (e) => {
        const path = join(folder, e.name)
        try {
          return [e.name, (await fs.stat(path)).size] as const
        } catch (err) {
          void log.warn(`读取文件信息失败：${path} ${errorText(err)}`, LOCATION)
          return [e.name, null] as const
        }
      }),
    )
    const songs = new Map<string, PreparedSong>()
    for (const entry of entries) {
      const song = !entry.isDirectory && entry.isFile ? splitAudioName(entry.name) : null
      const size = typeof entry.size === 'number' ? entry.size : sizes.get(entry.name)
      if (song && size !== undefined && size !== null)
        songs.set(entry.name, { song, size, fileId: md5Hex(join(folder, entry.name)) })
    }
    // The folder's new songs have their tags read in a few host calls; songs the library
    // already holds are skipped by enrichment anyway, so their files are not opened.
    const absent = await scrape
      .absentIds([...songs.values()].map((s) => `local:${s.fileId}`))
      .catch(() => null)
    const tags = await readTagsByPath(
      [...songs]
        .filter(([, s]) => !absent || absent.has(`local:${s.fileId}`))
        .map(([name]) => join(folder, name)),
      hostTagReader,
      () => (this.coverFolder ??= embeddedCoverFolder()),
    )
    return { entries, songs, tags }
  }
}

interface PreparedSong {
  song: { fileName: string; fileExt: string }
  size: number
  fileId: string
}

interface PreparedFolder {
  entries: DirEntry[]
  songs: Map<string, PreparedSong>
  tags: Map<string, FileTags>
}
