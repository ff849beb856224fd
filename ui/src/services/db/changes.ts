import type { Database } from './pouch'

export interface DocChange {
  id: string
  /**
   * `created`: the document is new in this database. A document made here starts at a
   * "1-" revision; one pulled from another installation may arrive at any revision, and
   * is new here when none of its earlier revisions was ever stored here.
   */
  doc: { id: string; rev: string; deleted: boolean; created: boolean }
}

export interface ChangeHandle {
  remove(): void
}

type Revisions = { start: number; ids: string[] }

/**
 * Which of the changed documents (at revisions past the first) have an earlier revision
 * stored here, in two reads for the whole batch. Needs a database that keeps its earlier
 * revisions (no compaction on write).
 */
async function seenBefore(db: Database, changes: DocChange[]): Promise<Set<string>> {
  const later = changes.filter((c) => !c.doc.deleted && !c.doc.rev.startsWith('1-'))
  if (later.length === 0) return new Set()
  const current = await db.bulkGet({
    docs: later.map((c) => ({ id: c.id, rev: c.doc.rev })),
    revs: true,
  })
  const previous: { id: string; rev: string }[] = []
  for (const r of current.results) {
    const ok = r.docs[0] && 'ok' in r.docs[0] ? r.docs[0].ok : null
    const revs = (ok as { _revisions?: Revisions } | null)?._revisions
    if (revs && revs.ids.length > 1)
      previous.push({ id: r.id, rev: `${revs.start - 1}-${revs.ids[1]}` })
  }
  if (previous.length === 0) return new Set()
  const found = await db.bulkGet({ docs: previous })
  return new Set(found.results.filter((r) => r.docs[0] && 'ok' in r.docs[0]).map((r) => r.id))
}

/**
 * Live changes from now on, handed over in batches: the changes that arrive within one
 * turn of the event loop go out together, in order. `keepsRevisions`: the database keeps
 * earlier revisions, so documents pulled from elsewhere are told apart from updates.
 */
export function listenChanges(
  db: Database,
  listener: (batch: DocChange[]) => void,
  opts: { keepsRevisions?: boolean } = {},
): ChangeHandle {
  let pending: DocChange[] = []
  let timer: ReturnType<typeof setTimeout> | null = null
  let delivering: Promise<void> = Promise.resolve()
  let stopped = false
  const deliver = async (batch: DocChange[]) => {
    if (opts.keepsRevisions) {
      const seen = await seenBefore(db, batch).catch(() => null)
      if (seen) for (const c of batch) c.doc.created = !c.doc.deleted && !seen.has(c.id)
    }
    if (!stopped) listener(batch)
  }
  const feed = db.changes({ live: true, since: 'now' }).on('change', (c) => {
    const rev = c.changes[0]?.rev ?? ''
    const deleted = Boolean(c.deleted)
    pending.push({
      id: c.id,
      doc: { id: c.id, rev, deleted, created: !deleted && rev.startsWith('1-') },
    })
    timer ??= setTimeout(() => {
      const batch = pending
      pending = []
      timer = null
      delivering = delivering.then(() => deliver(batch))
    }, 0)
  })
  feed.on('error', () => undefined)
  return {
    remove() {
      stopped = true
      feed.cancel()
      if (timer) clearTimeout(timer)
    },
  }
}
