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
 * Reads many documents by id in one go, keyed by the id asked for (an entry's own id may
 * differ from its document's); those that can no longer be read are left out. A burst of
 * a few hundred changes is then one read instead of one per document.
 */
export type DocsReader<T> = (ids: string[]) => Promise<ReadonlyMap<string, T>>

/**
 * The record of a document as the change feed brought it (see `DocChange.body`), or
 * nothing when the change carries none. The feed read every changed document already;
 * a list that takes them from there reads only the rest.
 */
export type FeedRecord<T> = (change: DocChange) => T | undefined

/**
 * The documents of `ids`: those the batch brought (its last change of each, through
 * `fromFeed`) as they are, the rest read in one read when `readMany` is given (falling
 * back to one read each when it fails), else one after the other. Unreadable ones map to
 * undefined.
 */
async function readAll<T extends Keyed>(
  ids: string[],
  batch: readonly DocChange[],
  read: DocReader<T>,
  readMany: DocsReader<T> | undefined,
  fromFeed: FeedRecord<T> | undefined,
): Promise<Map<string, T | undefined>> {
  const docs = new Map<string, T | undefined>()
  if (ids.length === 0) return docs
  let missing = ids
  if (fromFeed) {
    const wanted = new Set(ids)
    for (let i = batch.length - 1; i >= 0 && wanted.size > 0; i--) {
      const id = changeId(batch[i])
      if (!wanted.delete(id)) continue
      const doc = fromFeed(batch[i])
      if (doc) docs.set(id, doc)
    }
    missing = ids.filter((id) => !docs.has(id))
    if (missing.length === 0) return docs
  }
  if (readMany) {
    try {
      const found = await readMany(missing)
      for (const id of missing) docs.set(id, found.get(id))
      return docs
    } catch (e) {
      log.failure(`一次读取 ${missing.length} 条变更的记录失败，逐条读取`, e)
    }
  }
  for (const id of missing) docs.set(id, await readOrSkip(read, id))
  return docs
}

/** Puts `next` in place of what `list` holds, in one step, when anything differs. */
function replaceAll<T>(list: T[], next: T[]): void {
  if (next.length === list.length && next.every((e, i) => e === list[i])) return
  list.splice(0, list.length, ...next)
}

const changeId = (change: DocChange) => change.doc.id || change.id

/**
 * The merge rule: deletions leave, documents new in the database (made here, or pulled
 * from another installation at whatever revision) come in at the top,
 * other changes refresh the entry in place when it is shown. Then the cap.
 *
 * The documents are taken from the feed (`fromFeed`) or read first (in one read with
 * `readMany`), then the whole batch is applied in one step: a burst of hundreds of new songs is drawn once, not once per
 * song. Entries a page load brought in while the documents were read count as shown.
 */
export async function applyMerge<T extends Keyed>(
  list: T[],
  batch: readonly DocChange[],
  read: DocReader<T>,
  readMany?: DocsReader<T>,
  fromFeed?: FeedRecord<T>,
): Promise<void> {
  // What needs reading: new documents not shown, and updates of shown ones (or of ones the
  // batch itself brings in).
  const shown = new Set(list.map((e) => e.id))
  const wanted = new Set<string>()
  const arriving = new Set<string>()
  for (const change of batch) {
    const id = changeId(change)
    if (change.doc.deleted) shown.delete(id)
    else if (change.doc.created) {
      if (!shown.has(id)) {
        wanted.add(id)
        arriving.add(id)
      }
      shown.add(id)
    } else if (shown.has(id)) wanted.add(id)
  }
  // New entries go on top in batch order, and the cap keeps the top rows: of a scan's
  // thousand new songs only the last ones still there at the end of the batch can stay,
  // so the others are not read (reading them all cost a write's worth of documents).
  let kept = 0
  const last = new Set<string>()
  for (let i = batch.length - 1; i >= 0; i--) {
    const id = changeId(batch[i])
    if (last.has(id)) continue
    last.add(id)
    if (!arriving.has(id)) continue
    // Gone again by the end of the batch: nothing to show.
    if (batch[i].doc.deleted) wanted.delete(id)
    else if (kept < LIVE_LIST_CAP) kept++
    else wanted.delete(id)
  }
  const docs = await readAll([...wanted], batch, read, readMany, fromFeed)
  const next = list.slice()
  for (const change of batch) {
    const id = changeId(change)
    if (change.doc.deleted) {
      removeId(next, id)
    } else if (change.doc.created) {
      if (indexOfId(next, id) !== -1) continue
      const doc = docs.get(id)
      if (doc) next.unshift(doc)
    } else {
      const at = indexOfId(next, id)
      const doc = docs.get(id)
      if (doc && at !== -1) next.splice(at, 1, doc)
    }
  }
  capList(next)
  replaceAll(list, next)
}

/**
 * The favourite rule: whatever the change, the document's mark decides whether the entry
 * is shown; a marked entry already shown is left as it is. Then the cap. Read first, then
 * applied in one step, as the merge rule is.
 */
export async function applyFavourite<T extends Keyed>(
  list: T[],
  batch: readonly DocChange[],
  read: DocReader<T>,
  isMarked: (doc: T) => boolean,
  readMany?: DocsReader<T>,
  fromFeed?: FeedRecord<T>,
): Promise<void> {
  const wanted = new Set(batch.filter((c) => !c.doc.deleted).map(changeId))
  const docs = await readAll([...wanted], batch, read, readMany, fromFeed)
  const next = list.slice()
  for (const change of batch) {
    const id = changeId(change)
    if (change.doc.deleted) {
      removeId(next, id)
      continue
    }
    const doc = docs.get(id)
    if (!doc) continue
    const shown = indexOfId(next, id) !== -1
    if (isMarked(doc) && !shown) next.unshift(doc)
    else if (!isMarked(doc) && shown) removeId(next, id)
  }
  capList(next)
  replaceAll(list, next)
}

/**
 * While changes keep coming, a shown list is changed at most this often: each change of
 * a list of new songs redraws its rows, and a pull hands over a batch every fraction of a
 * second for as long as it runs. A change after a quiet spell is applied at once.
 */
export const LIVE_LIST_REDRAW_MS = 1000

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/**
 * Runs batches one after another, in arrival order: a batch that waits on reads holds
 * back the next one, so two never interleave on the same list. Batches that arrive while
 * one waits for its turn join it (in order) and are applied with it, and a turn comes at
 * most every `windowMs`. Each call resolves once its changes are applied.
 */
export function serialBatches(
  apply: (batch: DocChange[]) => Promise<void>,
  windowMs = LIVE_LIST_REDRAW_MS,
): (batch: DocChange[]) => Promise<void> {
  let tail: Promise<void> = Promise.resolve()
  let waiting: { changes: DocChange[]; applied: Promise<void> } | null = null
  let lastStart = -Infinity
  return (batch) => {
    if (waiting) {
      waiting.changes.push(...batch)
      return waiting.applied
    }
    const turn = { changes: [...batch], applied: Promise.resolve() }
    waiting = turn
    turn.applied = tail = tail
      .then(() => {
        const wait = lastStart + windowMs - performance.now()
        return wait > 0 ? pause(wait) : undefined
      })
      .then(() => {
        // From here on, arrivals make up the next turn.
        waiting = null
        lastStart = performance.now()
        return apply(turn.changes)
      })
      .catch((e) => {
        // The chain must go on for the next batch; this one's failure is only logged.
        log.failure('应用列表变更失败', e)
      })
    return turn.applied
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
