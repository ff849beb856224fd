// What playback needs from a cloud drive: a download address for a file and the file's
// current size. The drive clients register themselves here; until one has, songs of that
// drive cannot be played or pre-cached and say so in plain words.
import type { AudioRecord } from '../../models/records'

export interface DrivePlayback {
  /** Display name used in log lines ("Aliyun", "baidu"). */
  readonly logName: string
  getDownloadUrl(song: AudioRecord): Promise<string>
  getFileSize(song: AudioRecord): Promise<number>
}

type DriveSource = 'ALIYUN_DRIVE' | 'BAIDU_DRIVE'

const DRIVE_NAMES: Record<DriveSource, string> = {
  ALIYUN_DRIVE: '阿里云盘',
  BAIDU_DRIVE: '百度网盘',
}

const registry = new Map<DriveSource, DrivePlayback>()

export function registerDrivePlayback(source: DriveSource, drive: DrivePlayback | null): void {
  if (drive) registry.set(source, drive)
  else registry.delete(source)
}

/** The drive client of a source, or a user-facing reason why there is none. */
export function drivePlayback(source: DriveSource): DrivePlayback {
  const drive = registry.get(source)
  if (!drive) throw `${DRIVE_NAMES[source]}暂不可用，无法读取该歌曲，请稍后再试`
  return drive
}

export const DRIVE_LOG_NAMES: Record<DriveSource, string> = {
  ALIYUN_DRIVE: 'Aliyun',
  BAIDU_DRIVE: 'baidu',
}
