// The collection change feed: bursts in few batches, one feed shared by a collection's
// listeners, and a listener hearing only what changed after it joined.
import { describe, expect, it, vi } from 'vitest'
import { AudioRepository, LibraryDatabase, type DocChange } from '../../src/services/db'
import { appendNew, applyMerge, serialBatches } from '../../src/services/live-list'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord } from '../../src/models/records'

let seq = 0
const freshAccount = () => `feed${Date.now().toString(36)}${seq++}`

function song(account: string, n: number): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: [],
    id: `u${account}:${String(n).padStart(5, '0')}`,
    uid: account,
    songName: `Song ${n}`,
    createTime: 1000 + n,
    updateTime: 1000 + n,
  }
}

async function openLibrary() {
  const lib = new LibraryDatabase()
  const account = freshAccount()
  await lib.open(account)
  const db = lib.collection('audios').db
  const write = (from: number, to: number) =>
    db.bulkDocs(
      Array.from({ length: to - from }, (_, i) => ({
        ...song(account, from + i),
        _id: song(account, from + i).id,
      })),
    )
  return { lib, account, db, write, audios: new AudioRepository(lib) }
}

const ids = (batches: DocChange[][]) => batches.flat().map((c) => c.id)

describe('collection change feed', () => {
  it('a burst of 300 writes arrives complete, in order, in a few batches; a lone change follows on its own', async () => {
    const { lib, account, write } = await openLibrary()
    const batches: DocChange[][] = []
    const handle = lib.onChange('audios', (b) => batches.push(b))
    // Separate writes, as the replicator and the scanner make them.
    for (let i = 0; i < 300; i += 20) await write(i, i + 20)
    await vi.waitFor(() => expect(ids(batches)).toHaveLength(300))
    expect(ids(batches)).toEqual(Array.from({ length: 300 }, (_, n) => song(account, n).id))
    expect(batches.length).toBeLessThan(15)
    expect(batches.flat().every((c) => c.doc.created && !c.doc.deleted)).toBe(true)

    const before = batches.length
    await write(300, 301)
    await vi.waitFor(() => expect(batches).toHaveLength(before + 1))
    expect(ids(batches.slice(before))).toEqual([song(account, 300).id])
    handle.remove()
    await lib.close()
  })

  it('a change brings the document as stored and tells whether it has hidden revisions', async () => {
    const { lib, account, db, write } = await openLibrary()
    const batches: DocChange[][] = []
    const handle = lib.onChange('audios', (b) => batches.push(b))
    const [plain, twice, gone] = [0, 1, 2].map((n) => song(account, n).id)
    await write(0, 3)
    await vi.waitFor(() => expect(ids(batches)).toHaveLength(3))
    // The same song edited elsewhere at once arrives as a competing revision, the way the
    // replicator stores it; a deletion has nothing to bring.
    const stored = await db.get(twice)
    await db.bulkDocs([{ ...stored, songName: 'Elsewhere', _rev: '2-ffff' }], {
      new_edits: false,
    })
    await db.put({ ...(await db.get(twice)), songName: 'Here' })
    await db.remove(await db.get(gone))
    await vi.waitFor(() => expect(ids(batches)).toHaveLength(6))
    const seen = batches
      .flat()
      .map((c) => [c.id, c.body?.songName, Boolean(c.doc.conflicted), c.doc.deleted])
    expect(seen).toEqual([
      [plain, 'Song 0', false, false],
      [twice, 'Song 1', false, false],
      [gone, 'Song 2', false, false],
      // The winner of two revisions at the same depth: either one, with the other hidden.
      [twice, expect.stringMatching(/^(Song 1|Elsewhere)$/), true, false],
      // Written here, on whichever was the winner: known from the write, not looked at.
      [twice, 'Here', false, false],
      [gone, undefined, false, true],
    ])
    const last = batches.flat()[4]
    expect(last.body?._rev).toBe(last.doc.rev)
    handle.remove()
    await lib.close()
  })

  it('listeners of one collection share a feed; one that throws does not keep the batch from the others', async () => {
    const { lib, account, db, write } = await openLibrary()
    const reads = vi.spyOn(db, 'changes')
    // As the replicator writes: revisions made elsewhere, answered with failures only.
    let pulled = 1000
    const pull = (n: number) =>
      db.bulkDocs(
        Array.from({ length: n }, () => {
          const s = song(account, pulled++)
          return { ...s, _id: s.id, _rev: `3-${'a'.repeat(32)}` }
        }),
        { new_edits: false },
      )
    const first: DocChange[][] = []
    const second: DocChange[][] = []
    const a = lib.onChange('audios', (b) => first.push(b))
    const broken = lib.onChange('audios', () => {
      throw new Error('listener fault')
    })
    const b = lib.onChange('audios', (x) => second.push(x))
    await write(0, 50)
    await vi.waitFor(() => expect(ids(second)).toHaveLength(50))
    expect(second).toEqual(first)
    // Written through this page: known from the write, never read back.
    expect(reads).not.toHaveBeenCalled()
    await pull(5)
    await vi.waitFor(() => expect(ids(second)).toHaveLength(55))
    expect(second).toEqual(first)
    // Pulled: read once for all three listeners, and told apart from updates.
    expect(reads).toHaveBeenCalledTimes(1)
    expect(
      second
        .flat()
        .slice(50)
        .every((c) => c.doc.created),
    ).toBe(true)

    // The feed ends with its last listener and starts again with the next one.
    a.remove()
    broken.remove()
    b.remove()
    await pull(1)
    const later: DocChange[][] = []
    const c = lib.onChange('audios', (x) => later.push(x))
    await pull(2)
    await vi.waitFor(() => expect(ids(later)).toHaveLength(2))
    expect(ids(later)).toEqual([1006, 1007].map((n) => song(account, n).id))
    c.remove()
    await lib.close()
  })

  describe('pulled documents', () => {
    const SONGS_HERE = 2
    /** As the replicator stores a revision made elsewhere: with its history, as it came. */
    const pulled = (
      account: string,
      n: number,
      rev: string,
      extra: Record<string, unknown> = {},
    ) => {
      const s = song(account, n)
      const [pos, id] = rev.split('-')
      return { ...s, ...extra, _id: s.id, _rev: rev, _revisions: { start: +pos, ids: [id] } }
    }
    const R1 = `1-${'b'.repeat(32)}`

    it.each<[string, (account: string) => Record<string, unknown>[], boolean]>([
      [
        'new here at their first revision: told from the write',
        (a) => [2, 3, 4].map((n) => pulled(a, n, R1)),
        false,
      ],
      [
        'beside a revision stored here: read, hidden revision and all',
        (a) => [pulled(a, 0, R1), pulled(a, 5, R1)],
        true,
      ],
      ['at a later revision: read', (a) => [pulled(a, 6, `2-${'c'.repeat(32)}`)], true],
      ['a deletion: read', (a) => [pulled(a, 7, R1, { _deleted: true })], true],
    ])('%s', async (_what, docs, read) => {
      const { lib, account, db, write } = await openLibrary()
      const batches: DocChange[][] = []
      const handle = lib.onChange('audios', (b) => batches.push(b))
      await write(0, SONGS_HERE)
      await vi.waitFor(() => expect(ids(batches)).toHaveLength(SONGS_HERE))
      const reads = vi.spyOn(db, 'changes')
      const given = docs(account)
      const since = (await db.info()).update_seq
      await db.bulkDocs(given, { new_edits: false })
      await vi.waitFor(() => expect(ids(batches)).toHaveLength(SONGS_HERE + given.length))
      expect(reads).toHaveBeenCalledTimes(read ? 1 : 0)
      // Either way each change is the document as stored, in the database's order.
      const stored = await db.changes({ since, include_docs: true, conflicts: true })
      const heard = batches.flat().slice(SONGS_HERE)
      expect(heard.map((c) => [c.id, c.doc.rev, c.body, Boolean(c.doc.conflicted)])).toEqual(
        stored.results.map((r) => [
          r.id,
          r.changes[0].rev,
          r.deleted ? undefined : r.doc,
          Boolean(r.doc?._conflicts),
        ]),
      )
      // None of them was here before (a competing first revision counts as new, as ever).
      expect(heard.every((c) => c.doc.created === !c.doc.deleted)).toBe(true)
      handle.remove()
      await lib.close()
    })

    it('index definitions, written here or pulled at a revision of their own, are not heard; songs beside them are', async () => {
      const { lib, account, db, write } = await openLibrary()
      const batches: DocChange[][] = []
      const handle = lib.onChange('audios', (b) => batches.push(b))
      const index = { language: 'query', views: {} }
      await db.put({ ...index, _id: '_design/idx-here' })
      // Another installation's definition of the index this one has: a competing revision.
      const theirs = { start: 1, ids: ['b'.repeat(32)] }
      await db.bulkDocs(
        [
          { ...index, _id: '_design/idx-updateTime', _rev: R1, _revisions: theirs },
          pulled(account, 8, R1),
        ],
        { new_edits: false },
      )
      await write(0, 1)
      await vi.waitFor(() => expect(ids(batches)).toHaveLength(2))
      expect(ids(batches)).toEqual([song(account, 8).id, song(account, 0).id])
      handle.remove()
      await lib.close()
    })

    it('pulls stored at the same time as an edit made here: each heard once, in order, as stored', async () => {
      const { lib, account, db, write } = await openLibrary()
      await write(0, 2)
      const batches: DocChange[][] = []
      const handle = lib.onChange('audios', (b) => batches.push(b))
      const since = (await db.info()).update_seq
      const edited = { ...(await db.get(song(account, 0).id)), songName: 'Edited here' }
      // The edit takes a position among the pulled documents without adding a document.
      await Promise.all([
        db.bulkDocs(
          [10, 11].map((n) => pulled(account, n, R1)),
          { new_edits: false },
        ),
        db.put(edited),
        db.bulkDocs(
          [12].map((n) => pulled(account, n, R1)),
          { new_edits: false },
        ),
      ])
      await vi.waitFor(() => expect(ids(batches)).toHaveLength(4))
      const stored = await db.changes({ since, include_docs: true })
      expect(batches.flat().map((c) => [c.id, c.body])).toEqual(
        stored.results.map((r) => [r.id, r.doc]),
      )
      handle.remove()
      await lib.close()
    })
  })

  it('a listener that joins while an earlier burst is still on its way hears only what came after', async () => {
    const { lib, account, write } = await openLibrary()
    const early: DocChange[][] = []
    const always = lib.onChange('audios', (b) => early.push(b))
    // A hand-over just now: the burst below is held for the rest of the window.
    await write(0, 1)
    await vi.waitFor(() => expect(ids(early)).toHaveLength(1))
    await write(1, 201)
    const late: DocChange[][] = []
    const joined = lib.onChange('audios', (b) => late.push(b))
    await vi.waitFor(() => expect(ids(early)).toHaveLength(201))
    await write(201, 202)
    await vi.waitFor(() => expect(ids(late)).toHaveLength(1))
    expect(ids(late)).toEqual([song(account, 201).id])
    always.remove()
    joined.remove()
    await lib.close()
  })

  it('a list opened right after a scan pages through every song; the scan does not reach it as new songs', async () => {
    const { lib, write, audios } = await openLibrary()
    // The playing-song follower listens for as long as the library is open.
    const follower: DocChange[][] = []
    const always = lib.onChange('audios', (b) => follower.push(b))
    await write(0, 1)
    await vi.waitFor(() => expect(ids(follower)).toHaveLength(1))
    await write(1, 200)

    // The view: pages of 50 as it scrolls, and the merge rule on its feed.
    const shown: AudioRecord[] = []
    const heard: DocChange[][] = []
    const run = serialBatches((batch) =>
      applyMerge(shown, batch, (id) => audios.queryAudioById(id)),
    )
    const view = lib.onChange('audios', (b) => {
      heard.push(b)
      void run(b)
    })
    for (let page = 1; ; page++) {
      const rows = await audios.queryAudios(page)
      if (rows.length === 0) break
      appendNew(shown, rows)
    }
    await vi.waitFor(() => expect(ids(follower)).toHaveLength(200))
    expect(heard).toEqual([])
    expect(shown).toHaveLength(200)
    always.remove()
    view.remove()
    await lib.close()
  })
})
