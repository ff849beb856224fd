// Enumerations travel as their value strings in records, settings and commands.

export const AudioFrom = {
  ALIYUN_DRIVE: 'ALIYUN_DRIVE',
  LOCAL_FILE_SYSTEM: 'LOCAL_FILE_SYSTEM',
  BAIDU_DRIVE: 'BAIDU_DRIVE',
  WEBDAV_DRIVE: 'WEBDAV_DRIVE',
  OOF_DRIVE: 'OOF_DRIVE',
  NONE: 'NONE',
} as const
export type AudioFrom = (typeof AudioFrom)[keyof typeof AudioFrom]

export const SourceTag = {
  INVALID: 'invalid',
  ALIYUN: 'aliyun',
  LOCAL: 'local',
  BAIDU: 'baidu',
  WEBDAV: 'webdav',
  OOF: 'oof',
} as const
export type SourceTag = (typeof SourceTag)[keyof typeof SourceTag]

/** The mode button cycles in this order. */
export const PlayMode = {
  SINGLE_LOOP: 'SINGLE_LOOP',
  LIST_LOOP: 'LIST_LOOP',
  SHUFFLE: 'SHUFFLE',
  RADIO: 'RADIO',
} as const
export type PlayMode = (typeof PlayMode)[keyof typeof PlayMode]

export const CacheMode = { LIMITLESS: 'LIMITLESS', LIMIT: 'LIMIT' } as const
export type CacheMode = (typeof CacheMode)[keyof typeof CacheMode]

export const Theme = { LIGHT: 'LIGHT', DARK: 'DARK' } as const
export type Theme = (typeof Theme)[keyof typeof Theme]

export interface TagBadge {
  label: string
  color: string
}

export const SOURCE_TAG_BADGES: Readonly<Record<SourceTag, TagBadge>> = {
  invalid: { label: '无效', color: '#FF3B30' },
  aliyun: { label: '阿里云盘', color: '#6A7FFF' },
  local: { label: '本地', color: '#E8B332' },
  baidu: { label: '百度网盘', color: '#06A7FF' },
  webdav: { label: 'WebDAV', color: '#00B569' },
  oof: { label: '115网盘', color: '#224888' },
}
