// Edits of one record made on two machines before either saw the other's arrive as two
// revisions of one document; the database keeps one as the winner and hides the other.
// Here both are merged field by field into the winner and the other is retired, so an
// edit in each installation at the same time survives in both.
import { mergeVersions, type Database, type DocChange } from '../db'
import { MAX_WRITE_ATTEMPTS } from '../db/docs'

type Doc = Record<string, unknown> & { _id: string; _rev: string }
type Revisions = { start: number; ids: string[] }

function history(doc: Doc): string[] {
  const r = doc._revisions as Revisions | undefined
  return r ? r.ids.map((id, i) => `${r.start - i}-${id}`) : []
}

/** The newest revision both leaves descend from, as stored; null when it is not (any more). */
async function commonVersion(db: Database, id: string, a: Doc, b: Doc): Promise<Doc | null> {
  const ours = new Set(history(a))
  const shared = history(b).find((rev) => ours.has(rev))
  if (!shared) return null
  return (await db.get(id, { rev: shared }).catch(() => null)) as Doc | null
}

/** Reads the winner and every hidden revision of a document, with their histories. */
async function leaves(db: Database, id: string, revs: string[]): Promise<Map<string, Doc>> {
  const found = (await db.get(id, { open_revs: revs, revs: true } as never)) as unknown as {
    ok?: Doc
  }[]
  return new Map(found.flatMap((r) => (r.ok && !r.ok._deleted ? [[r.ok._rev, r.ok]] : [])))
}

/**
 * Merges the hidden revisions of a document into its winner and deletes them, in one
 * write. Resolves to true when there was something to merge. A write that meets a newer
 * revision starts over.
 */
export async function resolveConflicts(db: Database, id: string): Promise<boolean> {
  for (let attempt = 1; ; attempt++) {
    const doc = (await db.get(id, { conflicts: true }).catch(() => null)) as
      (Doc & { _conflicts?: string[] }) | null
    const hidden = doc?._conflicts ?? []
    if (!doc || hidden.length === 0) return false
    const all = await leaves(db, id, [doc._rev, ...hidden])
    const winner = all.get(doc._rev)
    if (!winner) return false
    let merged: Record<string, unknown> = winner
    for (const rev of hidden) {
      const other = all.get(rev)
      if (!other) continue
      merged = mergeVersions(await commonVersion(db, id, winner, other), merged, other)
    }
    const results = await db.bulkDocs([
      { ...merged, _id: id, _rev: doc._rev },
      ...hidden.map((rev) => ({ _id: id, _rev: rev, _deleted: true })),
    ])
    const conflicted = results.some((r) => (r as { status?: number }).status === 409)
    if (!conflicted) return true
    if (attempt >= MAX_WRITE_ATTEMPTS) return true
  }
}

/**
 * Resolves the documents of a batch of changes that the feed reported with hidden
 * revisions; the others (nearly every pulled document) cost nothing more. Resolves to
 * how many were merged.
 */
export async function resolveConflicted(
  db: Database,
  batch: readonly DocChange[],
): Promise<number> {
  let n = 0
  const ids = new Set(batch.filter((c) => c.doc.conflicted).map((c) => c.id))
  for (const id of ids) if (await resolveConflicts(db, id)) n++
  return n
}
