// Scans the chosen Aliyun Drive folders, one listing at a time, into the enrichment queue.
import { log } from '../../../host'
import type { SelectedFolder } from '../../../models/records'
import { AUDIO_EXTENSIONS } from '../../../models/constants'
import { remoteAudioId } from '../../../utils'
import { errorText } from '../../../utils/errors'
import { newAudioRecord } from '../../scan/audio-record'
import type { ScrapeService, ScrapeServiceOptions } from '../../scan/scrape-service'
import { DriveScanner } from '../drive-scanner'
import type { AliyunDriveApi, AliyunEntry } from './api'

const HERE = 'services/drives/aliyun/scanner.ts'

export class AliyunScanner extends DriveScanner {
  protected readonly lines = {
    here: HERE,
    started: '开始刮削阿里云',
    nothingChosen: '未选择任务阿里云文件',
    allQueued: '阿里云刮削任务添加完毕',
  }

  /**
   * @param selected the setting "audio.source.remoteSource.aliyunDrive.selected"
   * @param options stand-ins for the repositories, lookups and stores (tests)
   */
  constructor(
    private readonly api: Pick<AliyunDriveApi, 'listFile'>,
    selected: SelectedFolder[] | null | undefined,
    options: ScrapeServiceOptions = {},
  ) {
    super(selected, options)
  }

  protected walk(scrape: ScrapeService, folder: SelectedFolder): Promise<void> {
    return this.walkFolder(scrape, folder.fileId as string, folder.path, folder.driveId ?? '')
  }

  private async walkFolder(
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
        void log.warn(`从阿里云盘获取目录列表失败：${errorText(e)}`, HERE)
        return
      }
      for (const entry of page.items ?? []) {
        if (entry.type === 'folder') {
          await this.walkFolder(scrape, entry.file_id, `${path}/${entry.name}`, entry.drive_id)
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
