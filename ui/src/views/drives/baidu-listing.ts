// A Baidu Netdisk folder's listing as pages for the chooser: 100 entries a page from offset
// 0; an empty page ends the list.
import type { BaiduDriveApi } from '../../services/drives/baidu'
import type { ChooserEntry } from './chooser-entry'

export const BAIDU_ROOT: ChooserEntry = {
  name: 'home',
  isFolder: true,
  folder: { fileId: 0, path: '/' },
}

export function baiduPager(
  api: Pick<BaiduDriveApi, 'listFile'>,
  folder: ChooserEntry,
): (page: number) => Promise<ChooserEntry[]> {
  let start = 0
  return async () => {
    const page = await api.listFile(folder.folder.path, start)
    start += page.length
    return page.map((e) => ({
      name: e.server_filename,
      isFolder: e.isdir === 1,
      folder: { fileId: e.fs_id, path: e.path },
    }))
  }
}

/** Baidu folders are the same when they have the same path. */
export const byPath = (f: { path: string }) => f.path
