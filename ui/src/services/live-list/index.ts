// How a shown list follows its collection's change feed. The rules work on a plain array
// (a reactive one in a view) and read documents through the given reader; they know
// nothing of Vue or of the database.
import type { DocChange } from '../db'
import { logger } from '../../host'

const log = logger('live-list')

/** A live-updated list keeps at most this many entries after each batch. */
export const LIVE_LIST_CAP = 100

/** Reads one document by id; nothing (or a rejection) when it can no longer be read. */
export type DocReader<T> = (id: string) => Promise<T | undefined | null>

interface Keyed {
  id: string
}

async function readOrSkip<T>(read: DocReader<T>, id: string): Promise<T | undefined> {
  try {
    return (await read(id)) ?? undefined
  } catch (e) {
    // The row is left out of this batch; the next change of the document brings it.
    log.failure(`读取变更的记录 ${id} 失败，本次跳过`, e)
    return undefined
  }
}

const indexOfId = (list: Keyed[], id: string) => list.findIndex((e) => e.id === id)

function removeId(list: Keyed[], id: string): void {
  const at = indexOfId(list, id)
  if (at !== -1) list.splice(at, 1)
}

/**
 * Appends a page, leaving out rows already shown. Pages are cut by position, so an entry
 * that the feed put at the top moves the next page's start back by one, and that page
 * would bring the last row of the one before again (twice under one key in a view).
 */
export function appendNew<T extends Keyed>(list: T[], rows: readonly T[]): void {
  const shown = new Set(list.map((e) => e.id))
  for (const row of rows) {
    if (shown.has(row.id)) continue
    shown.add(row.id)
    list.push(row)
  }
}

export function capList<T>(list: T[], cap = LIVE_LIST_CAP): void {
  if (list.length > cap) list.splice(cap)
}

/**
 * The merge rule: deletions leave, documents new in the database (made here, or pulled
 * from another installation at whatever revision) come in at the top,
 * other changes refresh the entry in place when it is shown. Then the cap.
 */
export async function applyMerge<T extends Keyed>(
  list: T[],
  batch: readonly DocChange[],
  read: DocReader<T>,
): Promise<void> {
  for (const change of batch) {
    const id = change.doc.id || change.id
    if (change.doc.deleted) {
      removeId(list, id)
    } else if (change.doc.created) {
      if (indexOfId(list, id) !== -1) continue
      const doc = await readOrSkip(read, id)
      // A page load may have brought the entry in while the document was read.
      if (doc && indexOfId(list, id) === -1) list.unshift(doc)
    } else {
      if (indexOfId(list, id) === -1) continue
      const doc = await readOrSkip(read, id)
      const at = indexOfId(list, id)
      if (doc && at !== -1) list.splice(at, 1, doc)
    }
  }
  capList(list)
}

/**
 * The favourite rule: whatever the change, the document's mark decides whether the entry
 * is shown; a marked entry already shown is left as it is. Then the cap.
 */
export async function applyFavourite<T extends Keyed>(
  list: T[],
  batch: readonly DocChange[],
  read: DocReader<T>,
  isMarked: (doc: T) => boolean,
): Promise<void> {
  for (const change of batch) {
    const id = change.doc.id || change.id
    if (change.doc.deleted) {
      removeId(list, id)
      continue
    }
    const doc = await readOrSkip(read, id)
    if (!doc) continue
    const shown = indexOfId(list, id) !== -1
    if (isMarked(doc) && !shown) list.unshift(doc)
    else if (!isMarked(doc) && shown) removeId(list, id)
  }
  capList(list)
}

/**
 * Runs batches one after another, in arrival order: a batch that waits on reads holds
 * back the next one, so two never interleave on the same list.
 */
export function serialBatches(
  apply: (batch: DocChange[]) => Promise<void>,
): (batch: DocChange[]) => Promise<void> {
  let tail: Promise<void> = Promise.resolve()
  return (batch) => {
    tail = tail
      .then(() => apply(batch))
      .catch((e) => {
        // The chain must go on for the next batch; this one's failure is only logged.
        log.failure('应用列表变更失败', e)
      })
    return tail
  }
}

/**
 * The reload rule: every change loads the whole list again. Loads may overlap; only the
 * latest one's result is kept, and a failed load keeps what is shown.
 */
export function reloader<T>(
  load: () => Promise<T[]>,
  show: (items: T[]) => void,
): () => Promise<void> {
  let latest = 0
  return async () => {
    const ticket = ++latest
    try {
      const items = await load()
      if (ticket === latest) show(items)
    } catch (e) {
      // Keep the list as it is; the next change loads again.
      log.failure('重新读取列表失败，保留当前列表', e)
    }
  }
}
