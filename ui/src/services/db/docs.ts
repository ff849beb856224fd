// Conversions between records and stored documents, and the shared collection routines.
import { PAGE_SIZE } from '../../models/constants'
import type { DocChange } from './changes'
import type { Collection } from './library'
import { indexName } from './layout'
import { purgeDocument, type Database } from './pouch'
import { indexesMade } from './storage-indexes'
import { byUpdateTimeDesc, type SearchEntry } from './search-list'

type Doc = Record<string, unknown>

/** A record as the page uses it: the storage fields (_id, _rev, ...) removed. */
export function toRecord<T>(doc: Readonly<Doc>): T {
  const out: Doc = {}
  for (const [k, v] of Object.entries(doc)) if (!k.startsWith('_')) out[k] = v
  return out as T
}

/** The record of a changed document as the change feed brought it; none for a deletion. */
export function feedRecord<T>(change: DocChange): T | undefined {
  return change.body ? toRecord<T>(change.body) : undefined
}

export function toDoc(record: { id: string }): Doc {
  const doc: Doc = { ...toRecord<Doc>(record as unknown as Doc), _id: record.id }
  return doc
}

function isMissing(e: unknown): boolean {
  return (e as { status?: number } | null)?.status === 404
}

export async function getRecord<T>(db: Database, id: string): Promise<T | undefined> {
  try {
    return toRecord<T>(await db.get(id))
  } catch (e) {
    if (isMissing(e)) return undefined
    throw e
  }
}

export async function getDoc(db: Database, id: string): Promise<Doc | undefined> {
  try {
    return await db.get(id)
  } catch (e) {
    if (isMissing(e)) return undefined
    throw e
  }
}

export async function addRecord(col: Collection, record: { id: string }): Promise<void> {
  const doc = toDoc(record)
  const res = await col.db.put(doc)
  col.search?.apply(record.id, { ...doc, _rev: res.rev })
}

function isConflict(e: unknown): boolean {
  return (e as { status?: number } | null)?.status === 409
}

/**
 * Writes that meet a newer revision read again and retry this many times in all. Each
 * retry means another writer won a race on the same document; a handful is plenty even
 * with the replicator pulling a burst of changes.
 */
export const MAX_WRITE_ATTEMPTS = 6

/**
 * Changes some fields of a stored document on its latest revision. `change` gets the
 * document as stored now and returns the fields to set, or null to write nothing; when
 * another write lands between the read and the write (the replicator, another window),
 * the document is read again and `change` runs again on that copy, so neither write is
 * lost. Resolves with the record as stored, or undefined when there is no such document.
 */
export async function updateFields<T>(
  col: Collection,
  id: string,
  change: (stored: T) => Partial<T> | null,
): Promise<T | undefined> {
  for (let attempt = 1; ; attempt++) {
    const stored = await getDoc(col.db, id)
    if (!stored) return undefined
    const fields = change(toRecord<T>(stored))
    if (!fields) return toRecord<T>(stored)
    const next: Doc = { ...stored, ...toRecord<Doc>(fields as Doc) }
    try {
      const res = await col.db.put(next)
      next._rev = res.rev
    } catch (e) {
      if (isConflict(e) && attempt < MAX_WRITE_ATTEMPTS) continue
      throw e
    }
    col.search?.apply(id, next)
    return toRecord<T>(next)
  }
}

/** Copies every field of the given record onto the latest stored document; nothing when missing. */
export async function updateRecord(col: Collection, record: { id: string }): Promise<void> {
  const fields = toRecord<Doc>(record as unknown as Doc)
  await updateFields<Doc>(col, record.id, () => fields)
}

/**
 * Writes a batch of field changes, each on the latest revision of its document; those that
 * meet a newer revision are read and changed again (best effort: a document that keeps
 * conflicting past the retries, or that fails otherwise, is left as it is).
 */
export async function updateFieldsBatch<T>(
  col: Collection,
  changes: Map<string, (stored: T) => Partial<T>>,
): Promise<void> {
  let pending = [...changes.keys()]
  for (let attempt = 1; pending.length > 0 && attempt <= MAX_WRITE_ATTEMPTS; attempt++) {
    const res = await col.db.allDocs({ keys: pending, include_docs: true })
    const docs = res.rows.flatMap((row) =>
      'doc' in row && row.doc
        ? [{ ...row.doc, ...toRecord<Doc>(changes.get(row.id)!(toRecord<T>(row.doc)) as Doc) }]
        : [],
    )
    const results = await col.db.bulkDocs(docs)
    pending = []
    results.forEach((r, i) => {
      if ('ok' in r && r.ok) col.search?.apply(r.id!, { ...docs[i], _rev: r.rev })
      else if (isConflict(r)) pending.push(docs[i]._id as string)
    })
  }
}

/** Deletes: the document becomes a deletion marker that replication carries on. */
export async function deleteRecord(col: Collection, id: string): Promise<void> {
  const stored = await getDoc(col.db, id)
  if (!stored) return
  const res = await col.db.remove(stored._id as string, stored._rev as string)
  col.search?.apply(id, null, res.rev)
}

export async function purgeRecord(col: Collection, id: string): Promise<void> {
  await purgeDocument(col.db, id)
  col.search?.apply(id, null)
}

/** Ids outside the index definitions, up to `limit`, from the start of the id order. */
async function fetchIds(db: Database, limit: number): Promise<string[]> {
  const design = await db.allDocs({ startkey: '_design/', endkey: '_design/\uffff' })
  const res = await db.allDocs({ limit: limit + design.rows.length })
  return res.rows
    .map((r) => r.id)
    .filter((id) => !id.startsWith('_design/'))
    .slice(0, limit)
}

/** Purges everything, 100 documents at a time, until a fetch finds none. */
export async function purgeAll(col: Collection): Promise<void> {
  for (;;) {
    const ids = await fetchIds(col.db, 100)
    if (ids.length === 0) return
    for (const id of ids) await purgeRecord(col, id)
  }
}

/** Deletes every document one by one (each leaves a deletion marker). */
export async function deleteAll(col: Collection): Promise<void> {
  const res = await col.db.allDocs()
  for (const row of res.rows) {
    if (row.id.startsWith('_design/')) continue
    const res = await col.db.remove(row.id, row.value.rev)
    col.search?.apply(row.id, null, res.rev)
  }
}

export interface FindOptions {
  selector: PouchDB.Find.Selector
  sortField: string
  direction: 'asc' | 'desc'
  index: string[]
  page?: number
  /** At most this many; without it (and without a page) every match. */
  limit?: number
}

/**
 * Stands for "every match": without a limit pouchdb-find returns CouchDB's default of 25
 * (a 26th playlist, a queue's 26th song went missing). Small enough for an IndexedDB
 * cursor's advance(), which takes a 32-bit count.
 */
const EVERY_MATCH = 2 ** 31

/** A Mango query built afresh on each call (find() mutates its argument). */
export async function findRecords<T>(db: Database, opts: FindOptions): Promise<T[]> {
  const request: PouchDB.Find.FindRequest<Doc> = {
    selector: structuredClone(opts.selector),
    sort: [{ [opts.sortField]: opts.direction }],
    use_index: indexName(opts.index),
  }
  if (opts.page !== undefined) {
    request.skip = (Math.max(1, opts.page) - 1) * PAGE_SIZE
    request.limit = PAGE_SIZE
  } else {
    request.limit = opts.limit ?? EVERY_MATCH
  }
  await indexesMade(db)
  const res = await db.find(request)
  return res.docs.map((d) => toRecord<T>(d))
}

/** The records of the ids found, each with the id asked for, in the order given. */
async function readFound<T>(db: Database, ids: string[]): Promise<[string, T][]> {
  if (ids.length === 0) return []
  const res = await db.allDocs({ keys: ids, include_docs: true })
  const out: [string, T][] = []
  for (const row of res.rows) {
    if ('doc' in row && row.doc) out.push([row.key, toRecord<T>(row.doc as Doc)])
  }
  return out
}

/** Reads documents by id, in the order given; ids that vanished meanwhile are skipped. */
export async function readByIds<T>(db: Database, ids: string[]): Promise<T[]> {
  return (await readFound<T>(db, ids)).map(([, record]) => record)
}

/**
 * Reads documents by id; the map holds those found under the id asked for (a record's own
 * `id` field need not be its document id).
 */
export async function readMapByIds<T>(db: Database, ids: string[]): Promise<Map<string, T>> {
  return new Map(await readFound<T>(db, ids))
}

/**
 * Page `page` (from 1) of the collection, most recently updated first, from its loaded
 * search list; null while the list is not loaded. Paging through an index reads every
 * skipped document, and newest first it reads the whole collection; the list reads the
 * page's documents only, by id.
 */
export function newestFirstPage<T>(col: Collection, page: number): Promise<T[]> | null {
  const { search, db } = col
  if (!search?.isReady) return null
  const from = (Math.max(1, page) - 1) * PAGE_SIZE
  return readByIds(db, search.ordered('updateTime', byUpdateTimeDesc).slice(from, from + PAGE_SIZE))
}

/** One page of a longer answer, and the size of the whole answer. */
export interface Page<T> {
  items: T[]
  total: number
}

/** Page `page` (from 1, `PAGE_SIZE` a page) of the documents with these ids, in their order. */
export async function pageByIds<T>(db: Database, ids: string[], page: number): Promise<Page<T>> {
  const from = (Math.max(1, page) - 1) * PAGE_SIZE
  return { items: await readByIds<T>(db, ids.slice(from, from + PAGE_SIZE)), total: ids.length }
}

export function ids(entries: SearchEntry[]): string[] {
  return entries.map((e) => e.id)
}

/**
 * Creates, in one write, each record whose id is free; records whose id is taken are left
 * alone. Resolves with the ids it created; a failure other than a taken id rejects after
 * the rest were written.
 */
export async function addRecordsWhenAbsent(
  col: Collection,
  records: { id: string }[],
): Promise<string[]> {
  if (records.length === 0) return []
  const docs = records.map(toDoc)
  const results = await col.db.bulkDocs(docs)
  const created: string[] = []
  let failure: unknown = null
  results.forEach((r, i) => {
    if ('ok' in r && r.ok) {
      created.push(r.id!)
      col.search?.apply(r.id!, { ...docs[i], _rev: r.rev })
    } else if ((r as { status?: number }).status !== 409) {
      failure ??= r
    }
  })
  if (failure) throw failure
  return created
}

/** Which of the ids name a stored (not deleted) document, in one read. */
export async function existingIds(db: Database, ids: string[]): Promise<Set<string>> {
  if (ids.length === 0) return new Set()
  const res = await db.allDocs({ keys: ids })
  const out = new Set<string>()
  for (const row of res.rows) {
    if ('value' in row && row.value && !row.value.deleted) out.add(row.id)
  }
  return out
}
