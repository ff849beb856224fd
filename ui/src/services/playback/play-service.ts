// One play routine per source: a local file plays from disk, a drive song from a complete
// cache file or else streamed from the drive's download address into that cache file.
import { commands, fs, logger, path, type PlayerResponse, type PlayStatus } from '../../host'
import type { AudioRecord } from '../../models/records'
import { audioCacheFile } from './cache-paths'
import { cacheFileState } from './cache-file'
import { DRIVE_LOG_NAMES, drivePlayback } from './drives'
import { failureText, NOT_IMPLEMENTED, playError } from './errors'

export interface PlayOptions {
  /** Linear gain 0 to 1. */
  volume: number
}

const log = logger('play-service.ts')

export class PlayService {
  constructor(private readonly setStatus: (status: PlayStatus) => void) {}

  play(song: AudioRecord, opts: PlayOptions): Promise<PlayerResponse> {
    switch (song.audioFrom) {
      case 'LOCAL_FILE_SYSTEM':
        return this.playLocal(song, opts)
      case 'ALIYUN_DRIVE':
      case 'BAIDU_DRIVE':
        return this.playDrive(song, song.audioFrom, opts)
      case 'WEBDAV_DRIVE':
        return Promise.reject(playError('桌面端暂不支持WebDAV'))
      default:
        return Promise.reject(new Error(NOT_IMPLEMENTED))
    }
  }

  private playLocal(song: AudioRecord, opts: PlayOptions): Promise<PlayerResponse> {
    return commands.playWithFile({
      audio_path: path.join(song.path, `${song.fileName}.${song.fileExt}`),
      audio_id: song.id,
      volume: opts.volume,
      refer_duration: song.duration,
    })
  }

  private async playDrive(
    song: AudioRecord,
    source: 'ALIYUN_DRIVE' | 'BAIDU_DRIVE',
    opts: PlayOptions,
  ): Promise<PlayerResponse> {
    const cacheFile = await audioCacheFile(song)
    const state = await cacheFileState(cacheFile, song.size)
    if (state === 'complete') {
      return commands.playWithFile({
        audio_path: cacheFile,
        audio_id: song.id,
        volume: opts.volume,
        refer_duration: song.duration,
      })
    }
    if (state === 'incomplete') {
      log.info('文件不完整，删除本地缓存，并尝试使用网络流进行播放')
      void fs.remove(cacheFile).catch((e) => log.failure('删除缓存失败', e))
    }

    log.info(`开始尝试从${DRIVE_LOG_NAMES[source]}网络流进行播放:${song.songName}`)
    this.setStatus('PENDING')

    let url: string
    try {
      url = await drivePlayback(source).getDownloadUrl(song)
    } catch (e) {
      const msg = failureText(e)
      log.warn(`播放异常：${msg}`)
      throw playError(msg)
    }
    try {
      return await commands.playWithStream({
        url,
        cache_path: cacheFile,
        size: song.size,
        play_platform: source,
        audio_id: song.id,
        volume: opts.volume,
        refer_duration: song.duration,
      })
    } catch (e) {
      if (source === 'BAIDU_DRIVE') log.warn(`播放异常：${failureText(e)}`)
      throw e
    }
  }
}
