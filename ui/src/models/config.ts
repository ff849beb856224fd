import { CacheMode, PlayMode, Theme } from './enums'
import { DEFAULT_COVER } from './constants'
import type {
  Account,
  AccountAuth,
  AliyunDriveAuth,
  AudioRecord,
  BaiduDriveAuth,
  PlayerVolume,
  SelectedFolder,
  SelfHostedSync,
  WebdavDriveAuth,
} from './records'
import { uuidV7Hex } from '../utils/ids'

export const EMPTY_AUDIO: Readonly<AudioRecord> = Object.freeze({
  id: '-1',
  uid: '-1',
  songName: '未在播放',
  albumImg: DEFAULT_COVER,
  albumName: '',
  artistNames: '',
  fileName: '',
  path: '',
  size: 0,
  audioFrom: 'NONE',
  fileId: '',
  fileExt: '',
  tags: [],
  duration: 0,
  durationFmt: '00:00',
  createTime: 0,
  updateTime: 0,
  hasMetadata: false,
  topPick: -1,
  playCount: 0,
})

export const GUEST_ACCOUNT: Readonly<Account> = Object.freeze({
  accountId: 'guest',
  username: 'Guest',
  uuid: 'guest',
})

/** The settings document: a flat map from key to JSON value. */
export interface Config {
  ver: number
  clientId: string
  account: Account
  'account.auth': AccountAuth | null
  'audio.source.localSource': string | null
  'audio.source.remoteSource.aliyunDrive.auth': AliyunDriveAuth | null
  'audio.source.remoteSource.aliyunDrive.driveId': string | null
  'audio.source.remoteSource.aliyunDrive.backupDriveId': string | null
  'audio.source.remoteSource.aliyunDrive.resourceDriveId': string | null
  'audio.source.remoteSource.aliyunDrive.selected': SelectedFolder[] | null
  'audio.source.remoteSource.baiduDrive.auth': BaiduDriveAuth | null
  'audio.source.remoteSource.baiduDrive.selected': SelectedFolder[] | null
  'audio.source.remoteSource.webdavDrive.auth': WebdavDriveAuth | null
  'audio.source.remoteSource.webdavDrive.selected': SelectedFolder[] | null
  'player.playing': AudioRecord
  'player.playMode': PlayMode
  'player.volume': PlayerVolume
  'cache.cacheMode': CacheMode
  'cache.limit': number
  theme: Theme
  /** A desktop notification when a new song starts; off unless the user turns it on. */
  'desktop.notifyOnTrackChange'?: boolean
  /** Deployment values: the program ships none of them. */
  'ai.apiKey'?: string | null
  'audio.source.remoteSource.aliyunDrive.clientId'?: string | null
  'audio.source.remoteSource.baiduDrive.clientId'?: string | null
  /** Addresses of the outside services; absent means the service is not used. */
  'service.melody.baseUrl'?: string | null
  'service.melody.syncUrl'?: string | null
  'service.ai.baseUrl'?: string | null
  'service.qqMusic.baseUrl'?: string | null
  'service.aliyunDrive.baseUrl'?: string | null
  'service.baiduDrive.baseUrl'?: string | null
  'service.melody.loginUrl'?: string | null
  'service.melody.baiduRedirectUrl'?: string | null
  'service.oss.baseUrl'?: string | null
  'service.aliyunDrive.oauthUrl'?: string | null
  'service.baiduDrive.oauthUrl'?: string | null
  /** A CouchDB-protocol server of the user's own that the library syncs with instead. */
  'sync.selfHosted'?: SelfHostedSync | null
  [key: string]: unknown
}

export type ConfigKey = keyof Config & string

/** Keys whose values are credentials: kept in the secret store, never in the plain file. */
export const CREDENTIAL_KEYS: readonly string[] = [
  'account.auth',
  'audio.source.remoteSource.aliyunDrive.auth',
  'audio.source.remoteSource.baiduDrive.auth',
  'audio.source.remoteSource.webdavDrive.auth',
  'ai.apiKey',
  'sync.selfHosted',
]

/** A fresh default document; each call carries a newly generated "clientId". */
export function buildDefaultConfig(): Config {
  return {
    ver: 0,
    clientId: uuidV7Hex(),
    account: { ...GUEST_ACCOUNT },
    'account.auth': null,
    'audio.source.localSource': null,
    'audio.source.remoteSource.aliyunDrive.auth': null,
    'audio.source.remoteSource.aliyunDrive.driveId': null,
    'audio.source.remoteSource.aliyunDrive.backupDriveId': null,
    'audio.source.remoteSource.aliyunDrive.resourceDriveId': null,
    'audio.source.remoteSource.aliyunDrive.selected': null,
    'audio.source.remoteSource.baiduDrive.auth': null,
    'audio.source.remoteSource.baiduDrive.selected': null,
    'audio.source.remoteSource.webdavDrive.auth': null,
    'audio.source.remoteSource.webdavDrive.selected': null,
    'player.playing': { ...EMPTY_AUDIO, tags: [] },
    'player.playMode': PlayMode.LIST_LOOP,
    'player.volume': { volume: 100, isMute: false },
    'cache.cacheMode': CacheMode.LIMIT,
    'cache.limit': 5,
    theme: Theme.DARK,
  }
}

/** The defaults as built at this start of the program. */
export const DEFAULT_CONFIG: Readonly<Config> = Object.freeze(buildDefaultConfig())
