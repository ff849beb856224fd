// The .lrc file that lies beside a song on Baidu Netdisk: found by a search in the song's
// folder, read through its download link.
import { decodeBase64, http, log } from '../../../host'
import type { AudioRecord } from '../../../models/records'
import type { LyricFetcher } from '../../lyrics/fetchers'
import { decodeStrict } from '../../lyrics/decode'
import { errorText } from '../../../utils/errors'
import { NETDISK_USER_AGENT, type BaiduDriveApi } from './api'

const HERE = 'services/drives/baidu/lyric-fetcher.ts'

export const NO_LYRIC_FILE = '未找到歌词文件'

/** UTF-8 from current tools, GBK and GB18030 from older Chinese ones. */
const ENCODINGS = ['utf-8', 'gbk', 'gb18030'] as const

const BROWSER_HEADERS: [string, string][] = [
  [
    'User-Agent',
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36',
  ],
  ['Referer', `https://${NETDISK_USER_AGENT}/`],
  ['Accept', '*/*'],
]

export function decodeBaiduLyric(bytes: Uint8Array): string | null {
  return decodeStrict(bytes, ENCODINGS, HERE)
}

export class BaiduLyricFetcher implements LyricFetcher {
  constructor(private readonly api: Pick<BaiduDriveApi, 'search' | 'getDownloadUrl'>) {}

  async fetchLyric(song: AudioRecord): Promise<string | null> {
    const found = await this.api.search(song.fileName, song.path)
    if (found.length === 0) return null
    const lrc = found.find((e) => e.server_filename === `${song.fileName}.lrc`)
    if (!lrc) throw NO_LYRIC_FILE
    const url = await this.api.getDownloadUrl(lrc.fs_id)
    let res
    try {
      res = await http.fetch({ url, headers: BROWSER_HEADERS })
    } catch (e) {
      // The link carries the access token: the failure must not show it.
      throw errorText(e)
    }
    if (res.status < 200 || res.status >= 300) {
      void log.warn(`下载歌词失败，status=${res.status}`, HERE)
      return null
    }
    return decodeBaiduLyric(decodeBase64(res.body))
  }
}
