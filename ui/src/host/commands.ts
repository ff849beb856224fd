// The program's commands. Argument names are the camelCase names the host
// expects; the records inside keep their snake_case keys.
import { invoke } from './bridge'
import type {
  AudioDevice,
  CreateNewWindow,
  FileTags,
  ListFileByWebDAV,
  PlayerResponse,
  PlayPlatform,
  PlayWithFile,
  PlayWithStream,
  WebDAVAuth,
  WebDAVEntry,
} from './records'

export const COMMANDS = [
  'ping_by_webdav',
  'list_file_by_webdav',
  'loading_complete',
  'create_new_window',
  'change_dev',
  'dev_list',
  'reset',
  'download',
  'status',
  'seek',
  'set_volume',
  'play_or_pause',
  'play_with_stream',
  'play_with_file',
  'read_tags',
] as const

export type CommandName = (typeof COMMANDS)[number]

export const commands = {
  pingByWebdav: (auth: WebDAVAuth) => invoke<boolean>('ping_by_webdav', { auth }),
  listFileByWebdav: (listFile: ListFileByWebDAV) =>
    invoke<WebDAVEntry[]>('list_file_by_webdav', { listFile }),
  loadingComplete: () => invoke<null>('loading_complete'),
  createNewWindow: (createNewWindow: CreateNewWindow) =>
    invoke<null>('create_new_window', { createNewWindow }),
  changeDev: (dev: string) => invoke<null>('change_dev', { dev }),
  devList: () => invoke<AudioDevice>('dev_list'),
  /** Rejects with a `PlayerResponse`. */
  reset: () => invoke<null>('reset'),
  download: (size: number, url: string, absoluteCacheFile: string, playPlatform: PlayPlatform) =>
    invoke<null>('download', { size, url, absoluteCacheFile, playPlatform }),
  status: () => invoke<PlayerResponse>('status'),
  /** Position in milliseconds. */
  seek: (val: number) => invoke<null>('seek', { val: Math.max(0, Math.round(val)) }),
  /** Linear gain 0 to 1. */
  setVolume: (val: number) => invoke<null>('set_volume', { val }),
  playOrPause: () => invoke<null>('play_or_pause'),
  /** Resolves or rejects with a `PlayerResponse`. */
  playWithStream: (playWithStream: PlayWithStream) =>
    invoke<PlayerResponse>('play_with_stream', { playWithStream }),
  playWithFile: (playWithFile: PlayWithFile) =>
    invoke<PlayerResponse>('play_with_file', { playWithFile }),
  /** The tags of many files in one call, in order; embedded covers go to `coverDir`. */
  readTags: (paths: string[], coverDir?: string) =>
    invoke<FileTags[]>('read_tags', { paths, coverDir: coverDir ?? null }),
}
