// The library's revsDiff answers what the adapter's own would, from one read where it can.
import { describe, expect, it, vi } from 'vitest'
import {
  ADAPTER,
  hintAbsent,
  openPouch,
  PouchDB,
  revsDiffInOneRead,
} from '../../src/services/db/pouch'

let seq = 0

async function fixture() {
  const db = openPouch(`revsdiff${Date.now().toString(36)}${seq++}`, { keepRevisions: true })
  const a = await db.put({ _id: 'a', v: 1 })
  const b1 = await db.put({ _id: 'b', v: 1 })
  const b2 = await db.put({ _id: 'b', _rev: b1.rev, v: 2 })
  const c = await db.put({ _id: 'c', v: 1 })
  const gone = await db.remove('c', c.rev)
  return { db, revs: { a: a.rev, b1: b1.rev, b2: b2.rev, c: c.rev, gone: gone.rev } }
}

/** What the adapter itself answers, through a plain handle on the same database. */
async function adapters(db: PouchDB.Database, req: Record<string, string[]>) {
  const plain = new PouchDB(db.name, { adapter: ADAPTER })
  try {
    return await plain.revsDiff(req)
  } finally {
    await plain.close()
  }
}

describe('revsDiff', () => {
  it.each([
    ['the current revision', (r: Record<string, string>) => ({ a: [r.a] })],
    ['another first revision of a stored id', () => ({ a: ['1-ffff'] })],
    ['an earlier revision in the history', (r: Record<string, string>) => ({ b: [r.b1] })],
    ['a later revision', () => ({ b: ['3-ffff'] })],
    ['current and unknown together', (r: Record<string, string>) => ({ b: [r.b2, '2-eeee'] })],
    ['a deleted document', (r: Record<string, string>) => ({ c: [r.gone, '3-dddd'] })],
    ['an id never stored', () => ({ z: ['1-aaaa', '2-bbbb'] })],
    [
      'all at once',
      (r: Record<string, string>) => ({ a: [r.a], b: ['3-ffff'], c: [r.gone], z: ['1-aaaa'] }),
    ],
  ])('%s: as the adapter answers', async (_what, request) => {
    const { db, revs } = await fixture()
    const req = request(revs)
    expect(await db.revsDiff(req)).toEqual(await adapters(db, req))
    await db.destroy()
  })

  it('a batch of ids new here takes one read and no lookup per id', async () => {
    const { db } = await fixture()
    const perId = vi.fn(async () => ({}))
    const req = Object.fromEntries(Array.from({ length: 500 }, (_, i) => [`n${i}`, ['1-abc']]))
    const diff = await revsDiffInOneRead(db, req, perId)
    expect(Object.keys(diff)).toHaveLength(500)
    expect(diff.n7).toEqual({ missing: ['1-abc'] })
    expect(perId).not.toHaveBeenCalled()
    await db.destroy()
  })

  it('ids the hint knows are not stored are not read; a wrong hint only costs a fetch', async () => {
    const { db, revs } = await fixture()
    const reads = vi.spyOn(db, 'allDocs')
    hintAbsent(db, (id) => id !== 'b')
    expect(await db.revsDiff({ n1: ['1-abc'], b: [revs.b2] })).toEqual({
      n1: { missing: ['1-abc'] },
    })
    expect(reads.mock.calls.map(([o]) => (o as { keys?: string[] }).keys)).toEqual([['b']])

    // Wrong about "a": its current revision arrives again from a copy and changes nothing.
    const copy = new PouchDB(`${db.name}-copy`, { adapter: ADAPTER })
    await PouchDB.replicate(db, copy)
    const before = await db.info()
    await PouchDB.replicate(copy, db)
    expect((await db.info()).update_seq).toBe(before.update_seq)
    expect(await db.get('a', { conflicts: true })).toEqual({ _id: 'a', _rev: revs.a, v: 1 })
    await copy.destroy()
    await db.destroy()
  })
})
