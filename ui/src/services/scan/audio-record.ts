// What every scanner knows about a song before enrichment: its file, nothing more.
import type { AudioRecord } from '../../models/records'
import type { AudioFrom, SourceTag } from '../../models/enums'
import { AUDIO_EXTENSIONS, DEFAULT_COVER } from '../../models/constants'

export const UNKNOWN = '未知'

/**
 * Splits at the last "." into the name and the extension as found; nothing when the name
 * has no "." or the extension, lower-cased, is not a playable one.
 */
export function splitAudioName(name: string): { fileName: string; fileExt: string } | null {
  const dot = name.lastIndexOf('.')
  if (dot < 0) return null
  const fileExt = name.slice(dot + 1)
  if (!(AUDIO_EXTENSIONS as readonly string[]).includes(fileExt.toLowerCase())) return null
  return { fileName: name.slice(0, dot), fileExt }
}

export interface SourceFile {
  id: string
  uid: string
  fileName: string
  fileExt: string
  path: string
  size: number
  fileId: string | number
  audioFrom: AudioFrom
  tag: SourceTag
  driveId?: string
}

/** A song as a scan first records it: titled by its file name, album and artist unknown. */
export function newAudioRecord(file: SourceFile, now = Date.now()): AudioRecord {
  const { tag, driveId, ...rest } = file
  return {
    ...rest,
    songName: file.fileName,
    albumName: UNKNOWN,
    albumImg: DEFAULT_COVER,
    artistNames: UNKNOWN,
    tags: [tag],
    duration: 0,
    durationFmt: '00:00',
    createTime: now,
    updateTime: now,
    hasMetadata: false,
    playCount: 0,
    topPick: -1,
    ...(driveId !== undefined ? { driveId } : {}),
  }
}
