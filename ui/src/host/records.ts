// The records that cross the command surface. Keys inside records are snake_case,
// command argument names camelCase.

export type PlayStatus = 'PENDING' | 'PLAYING' | 'PAUSE' | 'STOP' | 'ERR' | 'DESTORY'

export interface PlayerResponse {
  play_status: PlayStatus
  msg: string
}

/** Only the two cloud drives stream through the engine. */
export type PlayPlatform = 'ALIYUN_DRIVE' | 'BAIDU_DRIVE'

export interface WebDAVAuth {
  url: string
  username?: string | null
  password?: string | null
}

export interface ListFileByWebDAV {
  path: string
  auth: WebDAVAuth
}

export interface WebDAVFolder {
  href: string
  last_modified: string
  quota_used_bytes: number | null
  quota_available_bytes: number | null
  tag: string | null
  address_book: boolean
}

export interface WebDAVFile {
  href: string
  last_modified: string
  content_length: number
  content_type: string
  tag: string | null
}

/** One element of a folder listing: exactly one of the two keys. */
export type WebDAVEntry = { Folder: WebDAVFolder } | { File: WebDAVFile }

export interface PlayWithStream {
  url: string
  cache_path: string
  play_platform: PlayPlatform
  size: number
  audio_id: string
  volume: number
  refer_duration?: number | null
}

export interface PlayWithFile {
  audio_path: string
  audio_id: string
  volume: number
  refer_duration?: number | null
}

export interface CreateNewWindow {
  url: string
  label: string
  title: string
}

export interface AudioDevice {
  device_list: string[]
  cur_device: string | null
}

export interface OnTimeUpdate {
  total_duration: number | null
  current_duration: number
}

export interface AudioMetadata {
  total_duration: number | null
}

/** What `read_tags` found in one file; null where the file says nothing. */
export interface FileTags {
  path: string
  title: string | null
  artists: string[]
  album: string | null
  album_artist: string | null
  track: number | null
  year: number | null
  duration_ms: number | null
  /** The embedded cover's file in the cover cache. */
  cover: string | null
  lyrics: string | null
  /** Set when the file could not be read ("not a file", "unreadable"). */
  error: string | null
}
