// Two installations edit the same record before either has seen the other's edit. After
// replication each holds both revisions; resolving keeps both edits, on both sides, and the
// two copies end up the same.
import { afterEach, describe, expect, it } from 'vitest'
import {
  AudioRepository,
  FavoriteRepository,
  LibraryDatabase,
  mergeVersions,
  type CollectionKey,
} from '../../src/services/db'
import { PouchDB } from '../../src/services/db/pouch'
import { resolveConflicts } from '../../src/services/sync'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord, FavoriteRecord } from '../../src/models/records'

let seq = 0
const open: LibraryDatabase[] = []
afterEach(async () => {
  for (const lib of open.splice(0)) await lib.close()
})

async function installation() {
  const lib = new LibraryDatabase()
  await lib.open(`cf${Date.now().toString(36)}${seq++}`)
  open.push(lib)
  return { lib, audios: new AudioRepository(lib), favorites: new FavoriteRepository(lib) }
}

type Inst = Awaited<ReturnType<typeof installation>>

/** Replicates both ways, then each side resolves what arrived, until nothing is left to merge. */
async function syncBoth(a: Inst, b: Inst, key: CollectionKey, id: string) {
  for (let round = 0; round < 4; round++) {
    const da = a.lib.collection(key).db
    const db = b.lib.collection(key).db
    await PouchDB.sync(da, db)
    const merged = [await resolveConflicts(da, id), await resolveConflicts(db, id)]
    if (!merged.includes(true)) return
  }
  throw new Error('conflicts did not settle')
}

function song(n: number, extra: Partial<AudioRecord> = {}): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['aliyun'],
    id: `uacct:song${n}`,
    uid: 'acct',
    songName: `歌曲${n}`,
    audioFrom: 'ALIYUN_DRIVE',
    updateTime: 10,
    ...extra,
  }
}

async function both<T>(a: Inst, b: Inst, read: (i: Inst) => Promise<T>): Promise<[T, T]> {
  return [await read(a), await read(b)]
}

describe('edits made on two machines at once', () => {
  it('an edit here, a mark and plays there: both survive on both sides', async () => {
    const a = await installation()
    const b = await installation()
    await a.audios.addAudio(song(1, { playCount: 5 }))
    await syncBoth(a, b, 'audios', song(1).id)

    await a.audios.updateAudio({ id: song(1).id, songName: '这边改的名', updateTime: 20 })
    await a.audios.audioPlayCountIncrement(song(1).id)
    await b.audios.modifyTopPick({ id: song(1).id })
    await b.audios.audioPlayCountIncrement(song(1).id)
    await b.audios.audioPlayCountIncrement(song(1).id)
    await syncBoth(a, b, 'audios', song(1).id)

    const [here, there] = await both(a, b, (i) => i.audios.queryAudioById(song(1).id))
    expect(here).toEqual(there)
    expect(here).toMatchObject({ songName: '这边改的名', playCount: 8 })
    expect(here!.topPick).toBeGreaterThan(0)
    const doc = await a.lib.collection('audios').db.get(song(1).id, { conflicts: true })
    expect(doc._conflicts ?? []).toEqual([])
  })

  it('a song added here and a rename with another song there: the playlist keeps all', async () => {
    const a = await installation()
    const b = await installation()
    const list: FavoriteRecord = {
      id: 'uacct:list',
      uid: 'acct',
      favoriteId: 'list',
      favoriteName: '歌单',
      cover: 'images/default_cover.png',
      order: 1,
      audios: [song(1), song(2)],
      createTime: 1,
      updateTime: 1,
    }
    await a.favorites.addFavorite(list)
    await syncBoth(a, b, 'favorites', list.id)

    await a.favorites.updateFavorite(list.id, (s) => ({ audios: [...s.audios, song(3)] }))
    await b.favorites.updateFavorite(list.id, (s) => ({
      favoriteName: '改名',
      audios: s.audios.filter((x) => x.id !== song(1).id).concat(song(4)),
    }))
    await syncBoth(a, b, 'favorites', list.id)

    const [here, there] = await both(a, b, (i) => i.favorites.queryFavoriteById(list.id))
    expect(here).toEqual(there)
    expect(here?.favoriteName).toBe('改名')
    expect(here?.audios.map((s) => s.id).sort()).toEqual([2, 3, 4].map((n) => song(n).id).sort())
  })

  it('the same song stored on both machines before they met keeps the fields of both', async () => {
    const a = await installation()
    const b = await installation()
    await a.audios.addAudio(song(1, { albumName: '专辑', playCount: 2 }))
    await b.audios.addAudio(song(1, { topPick: 99, playCount: 3 }))
    await syncBoth(a, b, 'audios', song(1).id)
    const [here, there] = await both(a, b, (i) => i.audios.queryAudioById(song(1).id))
    expect(here).toEqual(there)
    // Without a common version nothing says which side changed what: plays take the larger.
    expect(here).toMatchObject({ playCount: 3 })
    expect([here?.albumName, here?.topPick]).not.toEqual(['', -1])
  })
})

describe('merging two versions of a record', () => {
  const ids = (...n: number[]) => n.map((i) => ({ id: String(i) }))
  const base = { a: 1, b: 'x', playCount: 2, updateTime: 5, audios: ids(1, 2) }
  const ours = { ...base, a: 2, playCount: 3, updateTime: 7, audios: ids(4, 1, 2) }
  it.each([
    ['a field only theirs changed takes theirs', { b: 'y' }, { b: 'y' }],
    ['a field both changed keeps ours', { a: 3 }, {}],
    ['plays counted on both sides add up', { playCount: 4 }, { playCount: 5 }],
    ['song lists merge by id', { audios: ids(2, 3) }, { audios: ids(4, 2, 3) }],
    ['the later update time wins', { updateTime: 9 }, { updateTime: 9 }],
    ['a field only theirs has is kept', { extId: 'q' }, { extId: 'q' }],
  ])('%s', (_case, theirs: object, changed: object) => {
    expect(mergeVersions(base, ours, { ...base, ...theirs })).toEqual({ ...ours, ...changed })
  })
})
