// One row of a folder chooser: what it shows and the selection entry it stands for.
import type { SelectedFolder } from '../../models/records'

export interface ChooserEntry {
  name: string
  isFolder: boolean
  /** What is stored when the row is ticked (files are never ticked). */
  folder: SelectedFolder
}
