// Scans the chosen Baidu Netdisk folders page by page into the enrichment queue.
import { log } from '../../../host'
import type { SelectedFolder } from '../../../models/records'
import { remoteAudioId } from '../../../utils'
import { errorText } from '../../../utils/errors'
import { newAudioRecord, splitAudioName } from '../../scan/audio-record'
import type { ScrapeService, ScrapeServiceOptions } from '../../scan/scrape-service'
import { DriveScanner } from '../drive-scanner'
import { PAGE_SIZE, type BaiduDriveApi, type BaiduEntry } from './api'

const HERE = 'services/drives/baidu/scanner.ts'

export class BaiduScanner extends DriveScanner {
  protected readonly lines = {
    here: HERE,
    started: '开始刮削百度网盘',
    nothingChosen: '未选择任务百度网盘文件',
    allQueued: '百度网盘刮削任务添加完毕',
  }

  /** @param selected the setting "audio.source.remoteSource.baiduDrive.selected" */
  constructor(
    private readonly api: Pick<BaiduDriveApi, 'listFile'>,
    selected: SelectedFolder[] | null | undefined,
    options: ScrapeServiceOptions = {},
  ) {
    super(selected, options)
  }

  protected walk(scrape: ScrapeService, folder: SelectedFolder): Promise<void> {
    return this.walkFolder(scrape, folder.path)
  }

  private async walkFolder(scrape: ScrapeService, dir: string): Promise<void> {
    for (let start = 0; ; start += PAGE_SIZE) {
      let page: BaiduEntry[]
      try {
        page = await this.api.listFile(dir, start, PAGE_SIZE)
      } catch (e) {
        void log.warn(`从百度网盘获取目录列表失败：${errorText(e)}`, HERE)
        return
      }
      if (page.length === 0) return
      for (const entry of page) {
        if (entry.isdir === 1) {
          await this.walkFolder(scrape, entry.path)
          continue
        }
        const song = splitAudioName(entry.server_filename)
        if (song) scrape.submitScrapeTask(this.record(scrape, entry, song))
      }
      if (page.length < PAGE_SIZE) return
    }
  }

  private record(
    scrape: ScrapeService,
    entry: BaiduEntry,
    song: { fileName: string; fileExt: string },
  ) {
    return newAudioRecord({
      id: remoteAudioId(scrape.accountId, String(entry.fs_id)),
      uid: scrape.accountId,
      ...song,
      path: parentOf(entry.path),
      size: entry.size ?? 0,
      fileId: entry.fs_id,
      audioFrom: 'BAIDU_DRIVE',
      tag: 'baidu',
    })
  }
}

/** The folder that holds a path: "/Music/A" for "/Music/A/song.mp3", "/" for "/song.mp3". */
export function parentOf(path: string): string {
  const cut = path.lastIndexOf('/')
  return cut <= 0 ? '/' : path.slice(0, cut)
}
