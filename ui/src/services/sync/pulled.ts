// Documents the pull has just written, so the push does not offer them straight back.
// The push reads every change of the local database, pulled ones too, and would ask the
// server for each batch of them which revisions it lacks (it lacks none) and store a
// checkpoint on both sides: for a first pull of 10,000 songs, dozens of round trips
// competing with the pull itself.
import type { Database } from '../db'
import { observePulledWrites } from '../db/pulled-writes'

type Req = { docs?: { _id?: string; _rev?: string }[]; new_edits?: boolean }

const pulledByDatabase = new WeakMap<Database, Map<string, string>>()

/**
 * The revisions written into `db` as they came (writes that keep the given revisions,
 * which only the replicator makes) that the push has not looked at yet, by document id.
 * Starts recording on first use.
 */
function pulledRevisions(db: Database): Map<string, string> {
  let pulled = pulledByDatabase.get(db)
  if (pulled) return pulled
  const revisions = new Map<string, string>()
  pulled = revisions
  pulledByDatabase.set(db, pulled)
  const write = db.bulkDocs.bind(db) as (...args: unknown[]) => unknown
  db.bulkDocs = ((req: unknown, ...rest: unknown[]) => {
    const opts = rest[0] as { new_edits?: boolean } | undefined
    const body = (Array.isArray(req) ? { docs: req } : (req ?? {})) as Req
    if (body.new_edits === false || opts?.new_edits === false) {
      for (const d of body.docs ?? []) if (d._id && d._rev) revisions.set(d._id, d._rev)
    }
    return write(req, ...rest)
  }) as typeof db.bulkDocs
  // Documents stored as they came take positions the push passes over without a look.
  observePulledWrites(db, (w) => {
    for (const { id, rev } of w?.stored ?? []) if (revisions.get(id) === rev) revisions.delete(id)
  })
  return pulled
}

/**
 * A test for the push filter: true for a document whose current revision is the one the
 * pull wrote, which the server therefore has. Each pulled revision is looked at once; a
 * document changed here since (a newer revision, a merged conflict) goes out as usual.
 */
export function pulledEcho(db: Database): (doc: { _id: string; _rev?: string }) => boolean {
  const pulled = pulledRevisions(db)
  return (doc) => {
    const rev = pulled.get(doc._id)
    if (rev === undefined) return false
    pulled.delete(doc._id)
    return rev === doc._rev
  }
}
