// Scans the chosen Aliyun Drive folders, one listing at a time, into the enrichment queue.
import { log } from '../../../host'
import type { SelectedFolder } from '../../../models/records'
import { AUDIO_EXTENSIONS } from '../../../models/constants'
import { remoteAudioId } from '../../../utils'
import { newAudioRecord } from '../../scan/audio-record'
import { errorJson, ScrapeService, type ScrapeServiceOptions } from '../../scan/scrape-service'
import type { AliyunDriveApi, AliyunEntry } from './api'

const HERE = 'services/drives/aliyun/scanner.ts'

export class AliyunScanner {
  private run: Promise<void> = Promise.resolve()

  /**
   * @param selected the setting "audio.source.remoteSource.aliyunDrive.selected"
   * @param options stand-ins for the repositories, lookups and stores (tests)
   */
  constructor(
    private readonly api: Pick<AliyunDriveApi, 'listFile'>,
    readonly selected: SelectedFolder[] | null | undefined,
    private readonly options: ScrapeServiceOptions = {},
  ) {}

  async start(): Promise<void> {
    void log.info('开始刮削阿里云', HERE)
    if (!this.selected || this.selected.length === 0) {
      void log.info('未选择任务阿里云文件', HERE)
      return
    }
    const scrape = new ScrapeService(this.options)
    scrape.submitDoBeforeTask()
    const walked = (async () => {
      try {
        for (const folder of this.selected!)
          await this.walk(scrape, folder.fileId, folder.path, folder.driveId ?? '')
      } finally {
        void log.info('阿里云刮削任务添加完毕', HERE)
        scrape.submitDoAfterTask()
      }
    })()
    this.run = walked.then(() => scrape.whenIdle())
    await walked
  }

  /** Settles when the enrichment of the latest run has finished. */
  done(): Promise<void> {
    return this.run
  }

  private async walk(
    scrape: ScrapeService,
    folderId: string,
    path: string,
    driveId: string,
  ): Promise<void> {
    let marker: string | null | undefined
    do {
      let page
      try {
        page = await this.api.listFile(folderId, driveId, marker)
      } catch (e) {
        void log.warn(`从阿里云盘获取目录列表失败：${errorJson(e)}`, HERE)
        return
      }
      for (const entry of page.items ?? []) {
        if (entry.type === 'folder') {
          await this.walk(scrape, entry.file_id, `${path}/${entry.name}`, entry.drive_id)
        } else if (isSong(entry)) {
          scrape.submitScrapeTask(this.record(scrape, entry, path))
        }
      }
      marker = page.next_marker
    } while (marker)
  }

  private record(scrape: ScrapeService, entry: AliyunEntry, path: string) {
    const dot = entry.name.lastIndexOf('.')
    const fileName = dot < 0 ? entry.name : entry.name.slice(0, dot)
    return newAudioRecord({
      id: remoteAudioId(scrape.accountId, entry.file_id),
      uid: scrape.accountId,
      fileName,
      fileExt: entry.file_extension!,
      path,
      size: entry.size ?? 0,
      fileId: entry.file_id,
      driveId: entry.drive_id,
      audioFrom: 'ALIYUN_DRIVE',
      tag: 'aliyun',
    })
  }
}

function isSong(entry: AliyunEntry): boolean {
  const ext = entry.file_extension
  return !!ext && (AUDIO_EXTENSIONS as readonly string[]).includes(ext.toLowerCase())
}
