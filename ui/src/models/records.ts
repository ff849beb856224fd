import type { AudioFrom, SourceTag } from './enums'

export interface AudioRecord {
  id: string
  uid: string
  songName: string
  albumImg: string
  albumName: string
  artistNames: string
  fileName: string
  path: string
  size: number
  audioFrom: AudioFrom
  /** A number for Baidu Netdisk. */
  fileId: string | number
  fileExt: string
  tags: SourceTag[]
  /** Seconds. */
  duration: number
  durationFmt: string
  createTime: number
  updateTime: number
  hasMetadata: boolean
  /** -1 when not a top pick, else when it became one. */
  topPick: number
  playCount: number
  driveId?: string
  artistIds?: string
  albumId?: string
  indexAlbum?: number
  songId?: string
  extId?: string
}

export interface AlbumRecord {
  id: string
  uid: string
  albumId: string
  albumName: string
  albumImg: string
  artistName: string
  artistId: string
  albumRelease: string
  createTime: number
  updateTime: number
}

export interface ArtistRecord {
  id: string
  uid: string
  artistId: string
  artistName: string
  artistImg: string
  createTime: number
  updateTime: number
}

export interface FavoriteRecord {
  id: string
  uid: string
  favoriteId: string
  favoriteName: string
  cover: string
  order: number
  audios: AudioRecord[]
  createTime: number
  updateTime: number
}

export interface Account {
  accountId: string
  username: string
  uuid: string
}

export interface AccountAuth {
  token: string
  refreshToken: string
  tokenExpire: number | string
  refreshTokenExpire: number | string
}

export interface AliyunDriveAuth {
  access_token: string
  refresh_token: string
  expires_in: number
}

export interface BaiduDriveAuth {
  access_token: string
  refresh_token: string
  expires_in: number
  scope: string
}

export interface WebdavDriveAuth {
  name: string
  protocol: 'https' | 'http'
  addr: string
  port: number | string
  username: string
  password: string
  path: string
}

/** The user's own sync server: its address (without a database), user name and password. */
export interface SelfHostedSync {
  url: string
  username: string
  password: string
}

export interface SelectedFolder {
  /** A number (`fs_id`) for Baidu Netdisk. */
  fileId: string | number
  path: string
  driveId?: string
}

export interface PlayerVolume {
  volume: number
  isMute: boolean
}
