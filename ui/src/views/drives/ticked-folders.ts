// The folders ticked in a chooser: seeded from the stored selection, kept while the user
// moves between folders, so that folders of different places can be chosen together.
import { reactive } from 'vue'
import type { SelectedFolder } from '../../models/records'

/** Folders are the same tick when they have the same id on the same drive. */
export const byDriveAndId = (f: SelectedFolder) => `${f.driveId ?? ''}\u0000${f.fileId}`

export function useTickedFolders(
  initial: SelectedFolder[],
  keyOf: (f: SelectedFolder) => string = byDriveAndId,
) {
  const ticked = reactive(new Map<string, SelectedFolder>())
  for (const f of initial) ticked.set(keyOf(f), f)
  return {
    isTicked: (f: SelectedFolder) => ticked.has(keyOf(f)),
    toggle(f: SelectedFolder, on: boolean) {
      if (on)
        ticked.set(keyOf(f), {
          fileId: f.fileId,
          path: f.path,
          ...(f.driveId !== undefined ? { driveId: f.driveId } : {}),
        })
      else ticked.delete(keyOf(f))
    },
    /** In the order they were ticked, stored ones first. */
    list: (): SelectedFolder[] => [...ticked.values()].map((f) => ({ ...f })),
  }
}
