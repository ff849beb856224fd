import { invokePlugin } from './bridge'

export interface FileInfo {
  size: number
  isFile: boolean
  isDirectory: boolean
  isSymlink: boolean
  mtime: number | null
  /** "device:inode" of the target; the same folder reached through a link has the same one. */
  identity?: string
}

export interface DirEntry {
  name: string
  isFile: boolean
  isDirectory: boolean
  isSymlink: boolean
  /** Bytes of a file; null (or absent, from an older host) otherwise. */
  size?: number | null
}

export const fs = {
  exists: (path: string) => invokePlugin<boolean>('fs', 'exists', { path }),
  stat: (path: string) => invokePlugin<FileInfo>('fs', 'stat', { path }),
  /** Bytes; folders are summed recursively. */
  size: (path: string) => invokePlugin<number>('fs', 'size', { path }),
  readDir: (path: string) => invokePlugin<DirEntry[]>('fs', 'read_dir', { path }),
  /** Contents as base64 text. */
  readFile: (path: string) => invokePlugin<string>('fs', 'read_file', { path }),
  readTextFile: (path: string) => invokePlugin<string>('fs', 'read_text_file', { path }),
  writeFile: (path: string, base64: string) =>
    invokePlugin<null>('fs', 'write_file', { path, data: base64 }),
  writeTextFile: (path: string, contents: string) =>
    invokePlugin<null>('fs', 'write_text_file', { path, contents }),
  mkdir: (path: string, recursive = true) => invokePlugin<null>('fs', 'mkdir', { path, recursive }),
  remove: (path: string, recursive = false) =>
    invokePlugin<null>('fs', 'remove', { path, recursive }),
}
