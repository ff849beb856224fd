// How a shown list follows its collection's change feed. The rules work on a plain array
// (a reactive one in a view), change it once per batch, and read documents through the
// given reader; they know nothing of Vue or of the database.
import type { DocChange } from '../db'
import { logger } from '../../host'

const log = logger('live-list')

/** A live-updated list keeps at most this many entries after each batch. */
export const LIVE_LIST_CAP = 100

/**
 * Reads the documents of the given ids in one go; ids that can no longer be read are left
 * out of the answer.
 */
export type DocsReader<T> = (ids: string[]) => Promise<readonly T[]>

interface Keyed {
  id: string
}

/** The documents by id, or an empty map when the read failed (those rows wait for their next change). */
async function readAll<T extends Keyed>(
  read: DocsReader<T>,
  ids: string[],
): Promise<Map<string, T>> {
  if (ids.length === 0) return new Map()
  try {
    return new Map((await read(ids)).map((d) => [d.id, d]))
  } catch (e) {
    log.failure(`读取变更的${ids.length}条记录失败，本次跳过`, e)
    return new Map()
  }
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

/** Puts `next` in place of the list's contents with one change (one update of a reactive list). */
function replaceContents<T>(list: T[], next: T[]): void {
  list.splice(0, list.length, ...next)
}

/**
 * Runs the merge rule over the ids only: where each shown or new entry ends up, in order
 * (negative positions are above the first row shown). `docs` given: entries whose
 * document is missing from it are not added (new ones) or kept as they were (updated).
 */
function mergePositions(
  shown: readonly string[],
  batch: readonly DocChange[],
  docs: Map<string, unknown> | null,
): { order: string[]; fresh: Set<string> } {
  const position = new Map(shown.map((id, i) => [id, i]))
  const fresh = new Set<string>()
  let top = 0
  for (const change of batch) {
    const id = change.doc.id || change.id
    if (change.doc.deleted) {
      position.delete(id)
      fresh.delete(id)
    } else if (!position.has(id)) {
      if (change.doc.created && (!docs || docs.has(id))) {
        position.set(id, --top)
        fresh.add(id)
      }
    } else if (!change.doc.created && (!docs || docs.has(id))) {
      fresh.add(id)
    }
  }
  const order = [...position.entries()].sort((a, b) => a[1] - b[1]).map(([id]) => id)
  return { order: order.slice(0, LIVE_LIST_CAP), fresh }
}

/**
 * The merge rule: deletions leave, documents new in the database (made here, or pulled
 * from another installation at whatever revision) come in at the top,
 * other changes refresh the entry in place when it is shown. Then the cap. The documents
 * that end up shown are read in one go, so a burst of thousands of pulled songs costs one
 * read of the 100 that stay.
 */
export async function applyMerge<T extends Keyed>(
  list: T[],
  batch: readonly DocChange[],
  read: DocsReader<T>,
): Promise<void> {
  const planned = mergePositions(
    list.map((e) => e.id),
    batch,
    null,
  )
  const docs = await readAll(
    read,
    planned.order.filter((id) => planned.fresh.has(id)),
  )
  // The list as it is now: a page load may have brought rows in during the read.
  const shown = new Map(list.map((e) => [e.id, e]))
  const { order, fresh } = mergePositions([...shown.keys()], batch, docs)
  replaceContents(
    list,
    order.map((id) => (fresh.has(id) ? docs.get(id)! : shown.get(id)!)),
  )
}

/**
 * The favourite rule: whatever the change, the document's mark decides whether the entry
 * is shown; a marked entry already shown is left as it is. Then the cap.
 */
export async function applyFavourite<T extends Keyed>(
  list: T[],
  batch: readonly DocChange[],
  read: DocsReader<T>,
  isMarked: (doc: T) => boolean,
): Promise<void> {
  const wanted = new Set(batch.filter((c) => !c.doc.deleted).map((c) => c.doc.id || c.id))
  const docs = await readAll(read, [...wanted])
  const next = [...list]
  const at = (id: string) => next.findIndex((e) => e.id === id)
  for (const change of batch) {
    const id = change.doc.id || change.id
    const doc = change.doc.deleted ? null : docs.get(id)
    if (doc === undefined) continue
    const i = at(id)
    if (doc && isMarked(doc)) {
      if (i === -1) next.unshift(doc)
    } else if (i !== -1) {
      next.splice(i, 1)
    }
  }
  capList(next)
  replaceContents(list, next)
}

/**
 * Runs batches one after another, in arrival order: a batch that waits on reads holds
 * back the next one, so two never interleave on the same list. Batches that arrive while
 * one is being applied are joined into one, so a slow list catches up in one step
 * instead of working through a queue of small ones.
 */
export function serialBatches(
  apply: (batch: DocChange[]) => Promise<void>,
): (batch: DocChange[]) => Promise<void> {
  let tail: Promise<void> = Promise.resolve()
  let waiting: DocChange[] | null = null
  return (batch) => {
    if (waiting) {
      for (const c of batch) waiting.push(c)
      return tail
    }
    const next = [...batch]
    waiting = next
    tail = tail
      .then(() => {
        waiting = null
        return apply(next)
      })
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
