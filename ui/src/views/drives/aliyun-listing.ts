// An Aliyun Drive folder's listing as pages for the chooser: each page asks with the marker
// the one before it returned; a page without a next marker is the last.
import type { AliyunDriveApi } from '../../services/drives/aliyun'
import type { ChooserEntry } from './chooser-entry'

/** The root of the drive `driveId`; paths below it are "/" + names joined by "/". */
export const aliyunRoot = (driveId: string): ChooserEntry => ({
  name: 'home',
  isFolder: true,
  folder: { fileId: 'root', path: '', driveId },
})

export function aliyunPager(
  api: Pick<AliyunDriveApi, 'listFile'>,
  { folder }: ChooserEntry,
): (page: number) => Promise<ChooserEntry[]> {
  let marker: string | null | undefined
  let ended = false
  return async () => {
    const rows: ChooserEntry[] = []
    // An empty page would end the list for the paged view, so empty pages that still
    // carry a marker are read through.
    while (!ended && rows.length === 0) {
      const page = await api.listFile(String(folder.fileId), folder.driveId ?? '', marker)
      marker = page.next_marker
      ended = !marker
      for (const item of page.items ?? [])
        rows.push({
          name: item.name,
          isFolder: item.type === 'folder',
          folder: {
            fileId: item.file_id,
            path: `${folder.path}/${item.name}`,
            driveId: item.drive_id,
          },
        })
    }
    return rows
  }
}
