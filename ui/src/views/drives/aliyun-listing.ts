// A folder's listing as pages for the paged list: each page asks with the marker the one
// before it returned; a page without a next marker is the last.
import type { AliyunDriveApi } from '../../services/drives/aliyun'

export interface FolderEntry {
  name: string
  fileId: string
  /** From the drive root: "" for the root, else "/" + names joined by "/". */
  path: string
  driveId: string
  type: string
}

export function listingPager(
  api: Pick<AliyunDriveApi, 'listFile'>,
  folder: FolderEntry,
): (page: number) => Promise<FolderEntry[]> {
  let marker: string | null | undefined
  let ended = false
  return async () => {
    const rows: FolderEntry[] = []
    // An empty page would end the list for the paged view, so empty pages that still
    // carry a marker are read through.
    while (!ended && rows.length === 0) {
      const page = await api.listFile(folder.fileId, folder.driveId, marker)
      marker = page.next_marker
      ended = !marker
      for (const item of page.items ?? [])
        rows.push({
          name: item.name,
          fileId: item.file_id,
          path: `${folder.path}/${item.name}`,
          driveId: item.drive_id,
          type: item.type === 'folder' ? 'folder' : 'file',
        })
    }
    return rows
  }
}
