// What confirming a chooser does for every source: the ticked folders are stored as the
// source's selection, scanned in the background, and reported to the product's server
// (not awaited: a report that fails changes nothing here).
import { log } from '../../host'
import type { SelectedFolder } from '../../models/records'
import { errorText } from '../../utils/errors'

const HERE = 'services/drives/selection.ts'

export interface SelectionDeps {
  updateConfig(key: string, value: unknown): Promise<void>
  /** Starts a scan of the selection in the background. */
  scan(selected: SelectedFolder[]): void
  /** The product server's selection report. */
  reportSelection(selected: SelectedFolder[]): Promise<unknown>
}

/** Stores, scans and reports `selection`; `label` names the source in the log. */
export async function confirmSelection(
  deps: SelectionDeps,
  key: string,
  selection: SelectedFolder[],
  label: string,
): Promise<void> {
  await deps.updateConfig(key, selection)
  deps.scan(selection)
  void deps
    .reportSelection(selection)
    .catch((e) => void log.warn(`上报${label}选择失败：${errorText(e)}`, HERE))
}
