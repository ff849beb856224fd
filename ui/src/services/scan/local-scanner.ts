// Scans the one local folder of the settings, depth first, into the enrichment queue.
import { fs, log, type DirEntry } from '../../host'
import { md5Hex } from '../../utils'
import { newAudioRecord, splitAudioName } from './audio-record'
import { errorJson, ScrapeService, type ScrapeServiceOptions } from './scrape-service'
import { fillFromTags, readTagsByPath } from './tag-fill'

const LOCATION = 'services/scan/local-scanner.ts'
/** Size look-ups in flight at once while a folder is read. */
const STAT_CONCURRENCY = 32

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

  private async walk(scrape: ScrapeService, folder: string, ancestors: string[]): Promise<void> {
    let entries: DirEntry[]
    try {
      entries = await fs.readDir(folder)
    } catch (e) {
      void log.warn(`读取目录失败：${folder} ${errorJson(e)}`, LOCATION)
      return
    }
    // The listing carries the sizes; any it lacks are fetched side by side, and songs still
    // go in listing order.
    const songs = entries.filter(
      (e) => !e.isDirectory && e.isFile && typeof e.size !== 'number' && splitAudioName(e.name),
    )
    const sizes = new Map<string, number | null>(
      await mapLimited(songs, STAT_CONCURRENCY, async (e) => {
        const path = join(folder, e.name)
        try {
          return [e.name, (await fs.stat(path)).size] as const
        } catch (err) {
          void log.warn(`读取文件信息失败：${path} ${errorJson(err)}`, LOCATION)
          return [e.name, null] as const
        }
      }),
    )
    // The folder's new songs have their tags read in a few host calls; songs the library
    // already holds are skipped by enrichment anyway, so their files are not opened.
    const found: { entry: DirEntry; song: { fileName: string; fileExt: string }; size: number }[] =
      []
    for (const entry of entries) {
      const song = !entry.isDirectory && entry.isFile ? splitAudioName(entry.name) : null
      const size = typeof entry.size === 'number' ? entry.size : sizes.get(entry.name)
      if (song && size !== undefined && size !== null) found.push({ entry, song, size })
    }
    const fileIds = new Map(found.map((f) => [f.entry.name, md5Hex(join(folder, f.entry.name))]))
    const absent = await scrape
      .absentIds([...fileIds.values()].map((fileId) => `local:${fileId}`))
      .catch(() => null)
    const tags = await readTagsByPath(
      found
        .filter((f) => !absent || absent.has(`local:${fileIds.get(f.entry.name)}`))
        .map((f) => join(folder, f.entry.name)),
    )
    const byName = new Map(found.map((f) => [f.entry.name, f]))
    for (const entry of entries) {
      if (entry.isDirectory) {
        const sub = join(folder, entry.name)
        if (entry.isSymlink && (await this.loopsBack(sub, ancestors))) {
          void log.warn(`跳过指向上级目录的链接：${sub}`, LOCATION)
          continue
        }
        await this.walk(scrape, sub, [...ancestors, sub])
        continue
      }
      const song = byName.get(entry.name)
      if (!song) continue
      const { fileName, fileExt } = song.song
      const fileId = fileIds.get(entry.name)!
      const record = newAudioRecord({
        id: `local:${fileId}`,
        uid: scrape.accountId,
        fileName,
        fileExt,
        path: folder,
        size: song.size,
        fileId,
        audioFrom: 'LOCAL_FILE_SYSTEM',
        tag: 'local',
      })
      scrape.submitScrapeTask(fillFromTags(record, tags.get(join(folder, entry.name))))
    }
  }
}
