// Reads marked for the push pass over what the replicator stored as it came, and over
// nothing else: edits made here, later edits of pulled documents, and pulls that met a
// document stored here are all still read.
import { describe, expect, it } from 'vitest'
import { openPouch } from '../../src/services/db/pouch'
import { passPulled, PASSES_PULLED } from '../../src/services/db/pulled-writes'

let seq = 0
const R1 = `1-${'b'.repeat(32)}`
const pulled = (id: string, rev = R1, extra: Record<string, unknown> = {}) => {
  const [pos, hash] = rev.split('-')
  return { _id: id, _rev: rev, _revisions: { start: +pos, ids: [hash] }, n: id, ...extra }
}

describe('reads that pass over pulled documents', () => {
  it('as the push reads after each write: what was pulled as it came is left out, the rest read where it now stands', async () => {
    const db = openPouch(`passpulled${Date.now().toString(36)}${seq++}`, { keepRevisions: true })
    expect(passPulled(db)).toBe(true)
    let since: number | string = 0
    /** The push's read after a write: from where the last one ended. */
    const after = async (write: () => Promise<unknown>) => {
      await write()
      const res = await db.changes({ since, include_docs: true, query_params: PASSES_PULLED })
      since = res.last_seq
      return res.results.map((r) => r.id)
    }
    const pull =
      (...docs: Record<string, unknown>[]) =>
      () =>
        db.bulkDocs(docs, { new_edits: false })
    expect(await after(pull(pulled('p1'), pulled('p2')))).toEqual([])
    expect(await after(() => db.put({ _id: 'here1', n: 1 }))).toEqual(['here1'])
    expect(await after(pull(pulled('p3'), pulled('p4'), pulled('p5')))).toEqual([])
    // A pulled document edited here since.
    expect(await after(async () => db.put({ ...(await db.get('p4')), n: 'edited' }))).toEqual([
      'p4',
    ])
    // A pull meeting a document stored here; a pull at a later revision.
    expect(await after(pull(pulled('here1'), pulled('p6')))).toEqual(['here1', 'p6'])
    expect(await after(pull(pulled('p7', `2-${'c'.repeat(32)}`)))).toEqual(['p7'])
    expect(await after(pull(pulled('p8')))).toEqual([])
    expect(since).toBe((await db.info()).update_seq)
    // Unmarked reads are as they were.
    const all = await db.changes()
    expect(all.results.map((r) => r.id)).toEqual([
      'p1',
      'p2',
      'p3',
      'p5',
      'p4',
      'here1',
      'p6',
      'p7',
      'p8',
    ])
    await db.destroy()
  })
})
