// The .lrc file that lies beside a song on Aliyun Drive, read through its download address.
import { decodeBase64, http, log } from '../../../host'
import type { AudioRecord } from '../../../models/records'
import type { LyricFetcher } from '../../lyrics/fetchers'
import { decodeStrict } from '../../lyrics/decode'
import { errorText } from '../../../utils/errors'
import { maskAddresses, type AliyunDriveApi } from './api'

const HERE = 'services/drives/aliyun/lyric-fetcher.ts'

/** Lyric files are written in UTF-8 or, by older Chinese tools, in GBK. */
const ENCODINGS = ['utf-8', 'gbk'] as const

export function decodeLyric(bytes: Uint8Array): string | null {
  return decodeStrict(bytes, ENCODINGS, HERE)
}

export class AliyunLyricFetcher implements LyricFetcher {
  constructor(private readonly api: Pick<AliyunDriveApi, 'getByPath' | 'getDownloadUrl'>) {}

  async fetchLyric(song: AudioRecord): Promise<string | null> {
    const driveId = song.driveId ?? ''
    const file = await this.api.getByPath(`${song.path}/${song.fileName}.lrc`, driveId)
    const url = await this.api.getDownloadUrl(file.file_id, driveId)
    let res
    try {
      res = await http.fetch({ url })
    } catch (e) {
      // The address carries a signature; the error text must not show it.
      throw maskAddresses(errorText(e))
    }
    if (res.status < 200 || res.status >= 300) {
      void log.warn(`下载歌词失败，status=${res.status}`, HERE)
      return null
    }
    return decodeLyric(decodeBase64(res.body))
  }
}
