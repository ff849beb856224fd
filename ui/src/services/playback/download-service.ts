// Pre-caching: the host downloads the song that will follow into its cache file, so that
// it plays from disk when its turn comes.
import { commands, fs, logger } from '../../host'
import type { AudioRecord } from '../../models/records'
import { audioCacheFile } from './cache-paths'
import { cacheFileState } from './cache-file'
import { drivePlayback } from './drives'
import { NOT_IMPLEMENTED } from './errors'

const log = logger('download-service.ts')

export class DownloadService {
  async prepareLoading(song: AudioRecord): Promise<void> {
    if (song.audioFrom === 'LOCAL_FILE_SYSTEM') return
    if (song.audioFrom === 'WEBDAV_DRIVE') throw undefined
    if (song.audioFrom !== 'ALIYUN_DRIVE' && song.audioFrom !== 'BAIDU_DRIVE')
      throw new Error(NOT_IMPLEMENTED)

    const cacheFile = await audioCacheFile(song)
    const state = await cacheFileState(cacheFile, song.size)
    if (state === 'complete') {
      log.info(`预缓存歌曲:${song.songName},存在且完整`)
      return
    }
    if (state === 'incomplete') {
      log.info(`预缓存歌曲:${song.songName},存在不完整，开始删除`)
      await fs.remove(cacheFile)
    }

    log.info(`开始预缓存歌曲：${song.songName}`)
    const drive = drivePlayback(song.audioFrom)
    const size = await drive.getFileSize(song)
    const url = await drive.getDownloadUrl(song)
    await commands.download(size, url, cacheFile, song.audioFrom)
  }
}
