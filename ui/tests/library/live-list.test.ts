import { describe, expect, it } from 'vitest'
import { reactive, watchEffect } from 'vue'
import {
  applyFavourite,
  appendNew,
  applyMerge,
  LIVE_LIST_CAP,
  reloader,
  serialBatches,
  LIVE_LIST_REDRAW_MS,
  type DocReader,
  type DocsReader,
} from '../../src/services/live-list'
import { AudioRepository, feedRecord, LibraryDatabase, type DocChange } from '../../src/services/db'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord } from '../../src/models/records'
import { PouchDB } from '../../src/services/db/pouch'

interface Doc {
  id: string
  v: number
  topPick?: number
}

const created = (id: string): DocChange => ({
  id,
  doc: { id, rev: '1-a', deleted: false, created: true },
})
const updated = (id: string): DocChange => ({
  id,
  doc: { id, rev: '2-b', deleted: false, created: false },
})
const deleted = (id: string): DocChange => ({
  id,
  doc: { id, rev: '3-c', deleted: true, created: false },
})
/** A document first seen here at a later revision: pulled from another installation. */
const pulled = (id: string): DocChange => ({
  id,
  doc: { id, rev: '4-d', deleted: false, created: true },
})

/** A reader over a map of stored documents that records what it was asked for. */
function store(docs: Doc[], failing: string[] = []) {
  const byId = new Map(docs.map((d) => [d.id, d]))
  const reads: string[] = []
  const bulkReads: string[][] = []
  const read: DocReader<Doc> = async (id) => {
    reads.push(id)
    if (failing.includes(id)) throw new Error('unreadable')
    const d = byId.get(id)
    return d && { ...d }
  }
  // The bulk read leaves out what it cannot read, as a read by keys does.
  const readMany: DocsReader<Doc> = async (ids) => {
    bulkReads.push(ids)
    const found = new Map<string, Doc>()
    for (const id of ids) {
      const d = failing.includes(id) ? undefined : byId.get(id)
      if (d) found.set(id, { ...d })
    }
    return found
  }
  return { read, reads, byId, readMany, bulkReads }
}

const ids = (list: { id: string }[]) => list.map((d) => d.id)
/**
 * For a poll of a list fed through `serialBatches`: a change that arrives just after a
 * turn is applied only once the redraw window has passed, later than a poll's default wait.
 */
const nextTurn = { timeout: LIVE_LIST_REDRAW_MS + 2000 }

/** Song `n` of `account`: ids, creation and update times all sort in the order of `n`. */
const numberedSong = (account: string, n: number): AudioRecord => ({
  ...EMPTY_AUDIO,
  tags: [],
  id: `u${account}:${String(n).padStart(4, '0')}`,
  uid: account,
  songName: `Song ${n}`,
  updateTime: 1000 + n,
  createTime: 1000 + n,
})

describe('merge rule', () => {
  it('applies a mixed batch in order: new at the top, updates in place, deletions out, unreadable skipped', async () => {
    const list: Doc[] = [
      { id: 'a', v: 1 },
      { id: 'b', v: 1 },
      { id: 'c', v: 1 },
    ]
    const { read, reads } = store(
      [
        { id: 'a', v: 1 },
        { id: 'b', v: 2 },
        { id: 'n1', v: 1 },
        { id: 'n2', v: 1 },
        { id: 'n3', v: 1 },
        { id: 'z', v: 9 },
      ],
      ['bad'],
    )
    await applyMerge(
      list,
      [
        created('n1'),
        updated('b'),
        deleted('c'),
        created('gone'), // created, then deleted before the read
        created('bad'), // the read fails
        updated('z'), // not shown: left out, not read
        deleted('never-shown'),
        created('a'), // already shown: not read again
        created('n2'),
        pulled('n3'), // new here at a later revision
      ],
      read,
    )

    expect(ids(list)).toEqual(['n3', 'n2', 'n1', 'a', 'b'])
    expect(list.find((d) => d.id === 'b')?.v).toBe(2)
    expect(reads).toEqual(['n1', 'b', 'gone', 'bad', 'n2', 'n3'])
  })

  it('an update whose document vanished leaves the entry as it was', async () => {
    const list: Doc[] = [{ id: 'a', v: 1 }]
    await applyMerge(list, [updated('a')], store([]).read)
    expect(list).toEqual([{ id: 'a', v: 1 }])
  })

  it('cuts the list to 100 after the batch even when three pages were loaded', async () => {
    const list: Doc[] = Array.from({ length: 150 }, (_, i) => ({ id: `p${i}`, v: 0 }))
    const { read } = store([
      { id: 'x', v: 1 },
      { id: 'y', v: 1 },
    ])
    await applyMerge(list, [created('x'), created('y'), deleted('p0')], read)
    expect(list).toHaveLength(LIVE_LIST_CAP)
    expect(ids(list).slice(0, 3)).toEqual(['y', 'x', 'p1'])
    expect(list.at(-1)?.id).toBe('p98')
  })

  it('does not insert twice an entry a page load brought in while the document was read', async () => {
    const list: Doc[] = []
    const read: DocReader<Doc> = async (id) => {
      list.push({ id, v: 0 }) // the page arrives during the read
      return { id, v: 1 }
    }
    await applyMerge(list, [created('a')], read)
    expect(ids(list)).toEqual(['a'])
  })
})

describe('merge rule over a burst', () => {
  const shownAtStart = (): Doc[] => [
    { id: 'a', v: 1 },
    { id: 'b', v: 1 },
    { id: 'c', v: 1 },
  ]
  const stored = () =>
    store(
      [
        { id: 'a', v: 1 },
        { id: 'b', v: 2 },
        { id: 'n1', v: 1 },
        { id: 'n2', v: 2 },
      ],
      ['bad'],
    )
  const burst = [
    created('n1'),
    updated('b'),
    deleted('c'),
    created('gone'),
    created('bad'),
    updated('z'),
    created('a'),
    created('n2'),
    updated('n2'), // brought in by this very batch: refreshed too
  ]

  it.each([
    ['one read each', false],
    ['one read for the batch', true],
  ])('gives the same list with %s', async (_, bulk) => {
    const list = shownAtStart()
    const s = stored()
    await applyMerge(list, burst, s.read, bulk ? s.readMany : undefined)
    expect(ids(list)).toEqual(['n2', 'n1', 'a', 'b'])
    expect(list.find((d) => d.id === 'b')?.v).toBe(2)
    if (bulk) {
      expect(s.reads).toEqual([])
      expect(s.bulkReads).toEqual([['n1', 'b', 'gone', 'bad', 'n2']])
    }
  })

  it('reads only the new documents that can stay under the cap after a burst', async () => {
    const list: Doc[] = [
      { id: 'a', v: 1 },
      { id: 'b', v: 1 },
    ]
    const fresh = Array.from({ length: 300 }, (_, n) => `s${n}`)
    const s = store([...list, ...fresh.map((id) => ({ id, v: 1 }))])
    // s299 is new and gone again within the burst; b is refreshed in place.
    const burst = [...fresh.map(created), updated('b'), deleted('s299')]
    await applyMerge(list, burst, s.read, s.readMany)
    const newest = fresh.slice(199, 299).reverse()
    expect(ids(list)).toEqual(newest)
    expect(s.bulkReads).toHaveLength(1)
    expect(new Set(s.bulkReads[0])).toEqual(new Set([...newest, 'b']))
  })

  it('falls back to one read each when the read for the batch fails', async () => {
    const list = shownAtStart()
    const s = stored()
    await applyMerge(list, burst, s.read, async () => {
      throw new Error('bulk read failed')
    })
    expect(ids(list)).toEqual(['n2', 'n1', 'a', 'b'])
    expect(s.reads).toEqual(['n1', 'b', 'gone', 'bad', 'n2'])
  })

  it.each([
    [
      'merge',
      (list: Doc[], batch: DocChange[], s: ReturnType<typeof store>) =>
        applyMerge(list, batch, s.read, s.readMany),
    ],
    [
      'favourite',
      (list: Doc[], batch: DocChange[], s: ReturnType<typeof store>) =>
        applyFavourite(list, batch, s.read, (d) => d.topPick !== -1, s.readMany),
    ],
  ])(
    '%s rule: a burst of 300 new documents changes a shown list once, not once per document',
    async (_, apply) => {
      const docs = Array.from({ length: 300 }, (_, i) => ({ id: `s${i}`, v: 1, topPick: 1 }))
      const s = store(docs)
      const list = reactive<Doc[]>(Array.from({ length: 60 }, (_, i) => ({ id: `p${i}`, v: 0 })))
      let runs = 0
      const stop = watchEffect(
        () => {
          runs++
          void list.map((d) => d.id)
        },
        { flush: 'sync' },
      )
      await apply(
        list,
        docs.map((d) => created(d.id)),
        s,
      )
      stop()
      expect(runs).toBe(2) // the first run, then the batch
      expect(ids(list).slice(0, 2)).toEqual(['s299', 's298'])
      expect(list).toHaveLength(LIVE_LIST_CAP)
    },
  )
})

describe('favourite rule', () => {
  const marked = (d: Doc) => d.topPick !== -1

  it('removes an unmarked song even among other changes, inserts newly marked ones, keeps marked ones as shown', async () => {
    const list: Doc[] = [
      { id: 'keep', v: 1, topPick: 5 },
      { id: 'unmark', v: 1, topPick: 4 },
      { id: 'del', v: 1, topPick: 3 },
    ]
    const { read, byId } = store(
      [
        { id: 'keep', v: 2, topPick: 5 },
        { id: 'unmark', v: 2, topPick: -1 },
        { id: 'new', v: 1, topPick: 9 },
        { id: 'plain', v: 1, topPick: -1 },
      ],
      ['bad'],
    )
    const keep = list[0]
    await applyFavourite(
      list,
      [
        updated('plain'),
        updated('keep'),
        updated('unmark'),
        created('new'),
        deleted('del'),
        updated('bad'),
        updated('gone'),
      ],
      read,
      marked,
    )
    expect(ids(list)).toEqual(['new', 'keep'])
    expect(list[1]).toBe(keep) // not refreshed
    expect(byId.size).toBe(4)
  })

  it('caps the list at 100 after the batch', async () => {
    const list: Doc[] = Array.from({ length: 100 }, (_, i) => ({ id: `p${i}`, v: 0, topPick: 1 }))
    const { read } = store([{ id: 'n', v: 0, topPick: 2 }])
    await applyFavourite(list, [updated('n')], read, marked)
    expect(list).toHaveLength(100)
    expect(list[0].id).toBe('n')
    expect(list.at(-1)?.id).toBe('p98')
  })
})

describe('batches one after another', () => {
  it('a batch waits for the previous one, so a later deletion wins over a slow insertion', async () => {
    const list: Doc[] = []
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const read: DocReader<Doc> = async (id) => {
      await gate
      return { id, v: 1 }
    }
    const run = serialBatches((batch) => applyMerge(list, batch, read))
    const first = run([created('a')])
    const second = run([deleted('a')])
    release()
    await Promise.all([first, second])
    expect(list).toEqual([])
  })

  it('batches arriving within the redraw window are applied together, in order', async () => {
    const applied: string[][] = []
    const run = serialBatches(async (batch) => {
      applied.push(ids(batch))
    }, 200)
    await run([created('a')])
    // The first batch went at once; the next ones wait for the window and go as one.
    const later = [run([created('b')]), run([updated('a'), deleted('b')]), run([created('c')])]
    expect(new Set(later).size).toBe(1)
    await Promise.all(later)
    expect(applied).toEqual([['a'], ['b', 'a', 'b', 'c']])
  })

  it('a failing batch does not stop the following ones', async () => {
    const seen: number[] = []
    const run = serialBatches(async (batch) => {
      if (batch.length === 1) throw new Error('boom')
      seen.push(batch.length)
    })
    await run([created('a')])
    await run([created('a'), created('b')])
    expect(seen).toEqual([2])
  })
})

describe('reload rule', () => {
  it('keeps only the latest load and keeps the list when a load fails', async () => {
    let shown: string[] = ['old']
    const answers: Array<(v: string[]) => void> = []
    let fail = false
    const reload = reloader(
      () =>
        fail ? Promise.reject(new Error('db')) : new Promise<string[]>((r) => answers.push(r)),
      (items) => (shown = items),
    )
    const slow = reload()
    const fast = reload()
    answers[1](['new'])
    await fast
    answers[0](['stale'])
    await slow
    expect(shown).toEqual(['new'])
    fail = true
    await reload()
    expect(shown).toEqual(['new'])
  })
})

describe('merge rule on a real change feed', () => {
  it.each([
    ['read back', false],
    ['taken from the feed', true],
  ])(
    'new songs scanned while the list is open come in at the top; the list stays at 100 (documents %s)',
    async (_, fromFeed) => {
      const lib = new LibraryDatabase()
      const account = `live${Date.now().toString(36)}`
      await lib.open(account)
      const audios = new AudioRepository(lib)
      const song = (n: number) => numberedSong(account, n)
      const db = lib.collection('audios').db
      await db.bulkDocs(Array.from({ length: 150 }, (_, n) => ({ ...song(n), _id: song(n).id })))
      const list: AudioRecord[] = []
      for (let p = 1; p <= 3; p++) list.push(...(await audios.queryAudios(p)))
      expect(list).toHaveLength(150)

      const reads: string[] = []
      const read = (id: string) => {
        reads.push(id)
        return audios.queryAudioById(id)
      }
      const run = serialBatches((batch) =>
        applyMerge(list, batch, read, undefined, fromFeed ? feedRecord : undefined),
      )
      const feed = lib.onChange('audios', (batch) => void run(batch))
      const shown = list[5]
      const removed = list[1].id
      await audios.removeAudio({ id: removed })
      await audios.updateAudio({ ...shown, songName: 'renamed' })
      await audios.addAudio(song(500))
      await audios.addAudio(song(501))
      await expect.poll(() => list[0].id, nextTurn).toBe(song(501).id)
      feed.remove()

      expect(list).toHaveLength(100)
      expect(ids(list.slice(0, 3))).toEqual([song(501).id, song(500).id, song(149).id])
      expect(list.find((s) => s.id === shown.id)?.songName).toBe('renamed')
      expect(ids(list)).not.toContain(removed)
      // The records are those a read gives; with the feed's copies nothing was read at all.
      expect(list[0]).toEqual(await audios.queryAudioById(song(501).id))
      expect(reads.length).toBe(fromFeed ? 0 : 3)
      await lib.close()
    },
  )

  it('a song pulled from another installation at a later revision comes in; a local update of a hidden song does not', async () => {
    const here = new LibraryDatabase()
    const there = new LibraryDatabase()
    const account = `pull${Date.now().toString(36)}`
    await here.open(`${account}a`)
    await there.open(`${account}b`)
    const song = (n: number): AudioRecord => ({
      ...EMPTY_AUDIO,
      tags: [],
      id: `u${account}:${n}`,
      uid: account,
      songName: `Song ${n}`,
      updateTime: n,
    })
    const mine = new AudioRepository(here)
    const theirs = new AudioRepository(there)
    await mine.addAudio(song(1))
    await theirs.addAudio(song(2))
    await theirs.updateAudio({ id: song(2).id, songName: 'enriched' })
    await theirs.modifyTopPick({ id: song(2).id })

    const list: AudioRecord[] = []
    const run = serialBatches((batch) => applyMerge(list, batch, (id) => mine.queryAudioById(id)))
    const feed = here.onChange('audios', (batch) => void run(batch))
    await mine.updateAudio({ id: song(1).id, songName: 'changed here' })
    await PouchDB.replicate(there.collection('audios').db, here.collection('audios').db)
    await expect.poll(() => ids(list), nextTurn).toEqual([song(2).id])
    expect(list[0].songName).toBe('enriched')
    feed.remove()
    await here.close()
    await there.close()
  })

  it('a song stored under a document id other than its own id still comes in, read in one go', async () => {
    const lib = new LibraryDatabase()
    const account = `odd${Date.now().toString(36)}`
    await lib.open(account)
    const audios = new AudioRepository(lib)
    const list: AudioRecord[] = []
    const run = serialBatches((batch) =>
      applyMerge(
        list,
        batch,
        (id) => audios.queryAudioById(id),
        (ids) => audios.queryAudiosByIds(ids),
      ),
    )
    const feed = lib.onChange('audios', (batch) => void run(batch))
    // As a server given the record without a document id stores it: under an id of its own.
    await lib
      .collection('audios')
      .db.post({ ...EMPTY_AUDIO, id: `u${account}:x`, songName: 'from the server' })
    await expect.poll(() => list.map((s) => s.songName), nextTurn).toEqual(['from the server'])
    feed.remove()
    await lib.close()
  })

  it('a song added at the top before the next page loads is not shown twice', async () => {
    const lib = new LibraryDatabase()
    const account = `page${Date.now().toString(36)}`
    await lib.open(account)
    const audios = new AudioRepository(lib)
    const song = (n: number) => numberedSong(account, n)
    await lib
      .collection('audios')
      .db.bulkDocs(Array.from({ length: 60 }, (_, n) => ({ ...song(n), _id: song(n).id })))
    const list: AudioRecord[] = []
    appendNew(list, await audios.queryAudios(1))
    const run = serialBatches((batch) => applyMerge(list, batch, (id) => audios.queryAudioById(id)))
    const feed = lib.onChange('audios', (batch) => void run(batch))
    await audios.addAudio(song(900))
    await expect.poll(() => list[0].id, nextTurn).toBe(song(900).id)
    feed.remove()
    appendNew(list, await audios.queryAudios(2))
    appendNew(list, await audios.queryAudios(3))
    expect(new Set(ids(list)).size).toBe(list.length)
    expect(list).toHaveLength(61)
    await lib.close()
  })
})
