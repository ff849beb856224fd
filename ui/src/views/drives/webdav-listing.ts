// A WebDAV folder for the chooser: "." for the folder itself, ".." for the one before it
// on the trail, then its sub-folders (files are not shown). One listing per folder.
import type { WebdavDriveApi } from '../../services/drives/webdav'
import type { ChooserEntry } from './chooser-entry'

export const WEBDAV_ROOT: ChooserEntry = {
  name: 'home',
  isFolder: true,
  folder: { fileId: 'home', path: '/' },
}

export function webdavPager(
  api: Pick<WebdavDriveApi, 'listFile'>,
  trail: ChooserEntry[],
): (page: number) => Promise<ChooserEntry[]> {
  const current = trail[trail.length - 1]
  const parent = trail.length >= 2 ? trail[trail.length - 2] : null
  let done = false
  return async () => {
    if (done) return []
    const members = await api.listFile(current.folder.path)
    done = true
    const rows: ChooserEntry[] = [{ ...current, name: '.' }]
    if (parent) rows.push({ ...parent, name: '..' })
    for (const m of members)
      if (m.isdir)
        rows.push({ name: m.name, isFolder: true, folder: { fileId: m.name, path: m.href } })
    return rows
  }
}

/** WebDAV folders are the same when their paths are, with or without the closing "/". */
export const byFolderPath = (f: { path: string }) => f.path.replace(/\/+$/, '') || '/'
