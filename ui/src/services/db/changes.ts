import type { Database } from './pouch'

export interface DocChange {
  id: string
  doc: { id: string; rev: string; deleted: boolean }
}

export interface ChangeHandle {
  remove(): void
}

/**
 * Live changes from now on, handed over in batches: the changes that arrive within one
 * turn of the event loop go out together.
 */
export function listenChanges(db: Database, listener: (batch: DocChange[]) => void): ChangeHandle {
  let pending: DocChange[] = []
  let timer: ReturnType<typeof setTimeout> | null = null
  const feed = db.changes({ live: true, since: 'now' }).on('change', (c) => {
    pending.push({
      id: c.id,
      doc: { id: c.id, rev: c.changes[0]?.rev ?? '', deleted: Boolean(c.deleted) },
    })
    timer ??= setTimeout(() => {
      const batch = pending
      pending = []
      timer = null
      listener(batch)
    }, 0)
  })
  feed.on('error', () => undefined)
  return {
    remove() {
      feed.cancel()
      if (timer) clearTimeout(timer)
    },
  }
}
