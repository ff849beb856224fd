// Local documents (replication checkpoints) written by the library's own path answer as
// the adapter's do, stay readable and writable by the adapter, and carry a replication
// over from where it stopped.
import { describe, expect, it } from 'vitest'
import { ADAPTER, openPouch, PouchDB } from '../../src/services/db/pouch'

let seq = 0
const name = () => `localdocs${Date.now().toString(36)}${seq++}`

type Db = PouchDB.Database<Record<string, unknown>>
type Step = (db: Db) => Promise<unknown>

/** Runs the steps, each answered as its status (an error) or its document fields. */
async function outcomes(db: Db, steps: Step[]) {
  const out: unknown[] = []
  for (const step of steps) {
    try {
      const res = (await step(db)) as Record<string, unknown>
      const { _rev, rev, ...rest } = res
      out.push({ ...rest, rev: typeof (_rev ?? rev) })
    } catch (e) {
      out.push((e as { status?: number }).status)
    }
  }
  return out
}

const ID = '_local/checkpoint'
const latest = async (db: Db) => (await db.get(ID))._rev

describe('local documents', () => {
  it.each<[string, Step[]]>([
    [
      'written, read, updated on the latest revision',
      [
        (db) => db.put({ _id: ID, last_seq: 1 }),
        (db) => db.get(ID),
        async (db) => db.put({ _id: ID, _rev: await latest(db), last_seq: 2, history: [{ s: 2 }] }),
        (db) => db.get(ID),
      ],
    ],
    [
      'a write on a stale revision or over one without a revision is a conflict',
      [
        (db) => db.put({ _id: ID, last_seq: 1 }),
        (db) => db.put({ _id: ID, last_seq: 2 }),
        (db) => db.put({ _id: ID, _rev: '1-0000', last_seq: 2 }),
        (db) => db.put({ _id: '_local/none', _rev: '1-0000', last_seq: 2 }),
        (db) => db.get(ID),
      ],
    ],
    [
      'removed on its revision only, then missing',
      [
        (db) => db.put({ _id: ID, last_seq: 1 }),
        (db) => db.remove({ _id: ID, _rev: '1-0000' }),
        async (db) => db.remove({ _id: ID, _rev: await latest(db) }),
        (db) => db.get(ID),
        (db) => db.remove({ _id: '_local/none', _rev: '1-0000' }),
        (db) => db.put({ _id: ID, last_seq: 3 }),
        (db) => db.get(ID),
      ],
    ],
  ])('%s: as the adapter answers', async (_what, steps) => {
    const ours = openPouch(name())
    const plain = new PouchDB<Record<string, unknown>>(name(), { adapter: ADAPTER })
    expect(await outcomes(ours, steps)).toEqual(await outcomes(plain, steps))
    await ours.destroy()
    await plain.destroy()
  })

  it('the adapter reads and updates what this path wrote, and the other way round', async () => {
    const db = openPouch(name())
    const plain = new PouchDB<Record<string, unknown>>(db.name, { adapter: ADAPTER })
    const first = await db.put({ _id: ID, last_seq: 1 })
    expect(await plain.get(ID)).toMatchObject({ _rev: first.rev, last_seq: 1 })
    // The adapter's bulk write of a local document merges onto the stored history.
    const [second] = await plain.bulkDocs([{ _id: ID, _rev: first.rev, last_seq: 2 }])
    expect(second).toMatchObject({ ok: true })
    const read = await db.get(ID)
    expect(read).toMatchObject({ _rev: (second as { rev: string }).rev, last_seq: 2 })
    const third = await db.put({ ...read, last_seq: 3 })
    expect(await plain.get(ID)).toMatchObject({ _rev: third.rev, last_seq: 3 })
    // Local documents take no place among the documents or their changes.
    expect((await db.info()).doc_count).toBe(0)
    expect((await db.changes()).results).toEqual([])
    await plain.close()
    await db.destroy()
  })

  it('a replication goes on from its checkpoint: a second run reads only what came since', async () => {
    const source = new PouchDB<Record<string, unknown>>(name(), { adapter: ADAPTER })
    const target = openPouch(name(), { keepRevisions: true })
    await source.bulkDocs([1, 2, 3].map((n) => ({ _id: `s${n}`, n })))
    expect((await target.replicate.from(source)).docs_read).toBe(3)
    await source.bulkDocs([4, 5].map((n) => ({ _id: `s${n}`, n })))
    const again = await target.replicate.from(source)
    expect(again.docs_read).toBe(2)
    expect((await target.allDocs()).rows.map((r) => r.id)).toEqual(['s1', 's2', 's3', 's4', 's5'])
    await source.destroy()
    await target.destroy()
  })
})
