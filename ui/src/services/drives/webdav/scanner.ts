// Scans the chosen WebDAV folders into the enrichment queue, one listing at a time.
import { log } from '../../../host'
import type { SelectedFolder } from '../../../models/records'
import { md5Hex, remoteAudioId } from '../../../utils'
import { errorText } from '../../../utils/errors'
import { newAudioRecord, splitAudioName } from '../../scan/audio-record'
import type { ScrapeService, ScrapeServiceOptions } from '../../scan/scrape-service'
import { DriveScanner } from '../drive-scanner'
import type { WebdavDriveApi, WebdavEntry } from './api'

const HERE = 'services/drives/webdav/scanner.ts'

export class WebdavScanner extends DriveScanner {
  protected readonly lines = {
    here: HERE,
    started: '开始刮削webdav',
    nothingChosen: '未选择任务webdav文件',
    allQueued: 'WebDAV刮削任务添加完毕',
  }

  /** @param selected the setting "audio.source.remoteSource.webdavDrive.selected" */
  constructor(
    private readonly api: Pick<WebdavDriveApi, 'listFile'>,
    selected: SelectedFolder[] | null | undefined,
    options: ScrapeServiceOptions = {},
  ) {
    super(selected, options)
  }

  protected walk(scrape: ScrapeService, folder: SelectedFolder): Promise<void> {
    return this.walkFolder(scrape, folder.path, new Set())
  }

  /** `seen`: folders of this walk, so a server that lists a folder inside itself cannot loop. */
  private async walkFolder(scrape: ScrapeService, path: string, seen: Set<string>) {
    const key = path.replace(/\/+$/, '')
    if (seen.has(key)) return
    seen.add(key)
    let entries: WebdavEntry[]
    try {
      entries = await this.api.listFile(path)
    } catch (e) {
      void log.warn(`从Webdav获取目录列表失败：${errorText(e)}`, HERE)
      return
    }
    for (const entry of entries) {
      if (entry.isdir) {
        await this.walkFolder(scrape, entry.href, seen)
        continue
      }
      const song = splitAudioName(entry.name)
      if (!song) continue
      scrape.submitScrapeTask(
        newAudioRecord({
          id: remoteAudioId(scrape.accountId, entry.href),
          uid: scrape.accountId,
          ...song,
          path,
          size: entry.content_length ?? 0,
          fileId: md5Hex(entry.href),
          audioFrom: 'WEBDAV_DRIVE',
          tag: 'webdav',
        }),
      )
    }
  }
}
