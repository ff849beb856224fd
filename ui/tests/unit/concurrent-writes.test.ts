// Writers that meet each other on one document: the page, a second window, the replicator.
// Each case lets another write land between an operation's read and its write, or runs
// two operations at once, and checks that both changes are stored.
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  AudioRepository,
  FavoriteRepository,
  LibraryDatabase,
  type CollectionKey,
} from '../../src/services/db'
import { MAX_WRITE_ATTEMPTS } from '../../src/services/db/docs'
import {
  addAudioToFavorite,
  FavoriteController,
  mergeFavoriteAudios,
  reorderFavoriteAudios,
} from '../../src/services/favorites'
import { queueMenuEntries } from '../../src/components/player/queue-context-menu'
import type { MenuItem } from '../../src/host'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord, FavoriteRecord } from '../../src/models/records'

let seq = 0
const open: LibraryDatabase[] = []
afterEach(async () => {
  vi.restoreAllMocks()
  for (const lib of open.splice(0)) await lib.close()
})

async function library() {
  const account = `cw${Date.now().toString(36)}${seq++}`
  const lib = new LibraryDatabase()
  await lib.open(account)
  open.push(lib)
  return {
    lib,
    account,
    audios: new AudioRepository(lib),
    favorites: new FavoriteRepository(lib),
  }
}

function song(n: number, extra: Partial<AudioRecord> = {}): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['aliyun'],
    id: `uacct:song${n}`,
    uid: 'acct',
    songName: `歌曲${n}`,
    audioFrom: 'ALIYUN_DRIVE',
    createTime: n,
    updateTime: n,
    ...extra,
  }
}

function playlist(account: string, audios: AudioRecord[] = []): FavoriteRecord {
  return {
    id: `u${account}:list`,
    uid: account,
    favoriteId: 'list',
    favoriteName: '歌单',
    cover: 'images/default_cover.png',
    order: 1,
    audios,
    createTime: 1,
    updateTime: 1,
  }
}

/**
 * Makes the next write to the collection wait until `meanwhile` (another writer) has
 * written: the operation then writes on a revision that is no longer the latest.
 */
function landBeforeNextWrite(
  lib: LibraryDatabase,
  key: CollectionKey,
  meanwhile: () => Promise<unknown>,
) {
  const db = lib.collection(key).db
  const put = db.put.bind(db)
  return vi.spyOn(db, 'put').mockImplementationOnce((async (doc: never) => {
    await meanwhile()
    return put(doc)
  }) as typeof db.put)
}

/** A write as the replicator makes it: the whole document, on its latest revision. */
async function rawWrite(lib: LibraryDatabase, key: CollectionKey, id: string, fields: object) {
  const db = lib.collection(key).db
  const doc = await db.get(id)
  await db.put({ ...doc, ...fields })
}

describe('song writes keep a write that lands in between', () => {
  it.each([
    [
      'an edit',
      (a: AudioRepository) => a.updateAudio({ id: song(1).id, songName: '改名' }),
      { songName: '改名' },
    ],
    [
      'a counted play',
      (a: AudioRepository) => a.audioPlayCountIncrement(song(1).id),
      { playCount: 3 },
    ],
    [
      'a favourite mark',
      (a: AudioRepository) => a.modifyTopPick({ id: song(1).id }),
      { topPick: expect.any(Number) },
    ],
  ])('%s and a pulled change both survive', async (_what, write, expected) => {
    const { lib, audios } = await library()
    await audios.addAudio(song(1, { playCount: 2, topPick: -1 }))
    landBeforeNextWrite(lib, 'audios', () =>
      rawWrite(lib, 'audios', song(1).id, { albumName: '同步来的专辑' }),
    )
    await write(audios)
    const stored = await audios.queryAudioById(song(1).id)
    expect(stored).toMatchObject({ ...expected, albumName: '同步来的专辑' })
    if ('topPick' in expected) expect(stored!.topPick).toBeGreaterThan(0)
  })

  it('a mark toggled while a play is counted keeps both, and the shown record follows the store', async () => {
    const { audios } = await library()
    await audios.addAudio(song(1, { topPick: -1 }))
    const shown = song(1, { topPick: -1 })
    await Promise.all([
      audios.audioPlayCountIncrement(shown.id),
      audios.modifyTopPick(shown),
      audios.audioPlayCountIncrement(shown.id),
    ])
    const stored = await audios.queryAudioById(shown.id)
    expect(stored?.playCount).toBe(2)
    expect(stored?.topPick).toBeGreaterThan(0)
    expect(shown.topPick).toBe(stored?.topPick)
  })

  it('gives up with the conflict after a bounded number of attempts', async () => {
    const { lib, audios } = await library()
    await audios.addAudio(song(1))
    const db = lib.collection('audios').db
    const put = vi.spyOn(db, 'put').mockRejectedValue({ status: 409, name: 'conflict' })
    await expect(audios.audioPlayCountIncrement(song(1).id)).rejects.toMatchObject({ status: 409 })
    expect(put).toHaveBeenCalledTimes(MAX_WRITE_ATTEMPTS)
  })

  it('does nothing to a song deleted meanwhile', async () => {
    const { lib, audios } = await library()
    await audios.addAudio(song(1))
    landBeforeNextWrite(lib, 'audios', () => audios.removeAudio(song(1)))
    await audios.audioPlayCountIncrement(song(1).id)
    expect(await audios.queryAudioById(song(1).id)).toBeUndefined()
  })
})

describe('playlist writes keep each other', () => {
  it('"添加到" from a menu opened before a rename, and the rename, both survive', async () => {
    const { account, favorites } = await library()
    await favorites.addFavorite(playlist(account, [song(1)]))
    const store = { favorites: [playlist(account, [song(1)])] }
    const controller = new FavoriteController(store, favorites, () => 5000)
    const entries = (await queueMenuEntries(
      song(2),
      0,
      { playWithAudio: async () => {}, removeAudio: async () => {}, emptyPlaylist: async () => {} },
      favorites,
    )) as MenuItem[]
    const addTo = (entries.find((e) => e.id === 'addTo')!.items as MenuItem[])[0]

    await Promise.all([addTo.action!(), controller.rename(store.favorites[0], '新名字')])
    const stored = await favorites.queryFavoriteById(playlist(account).id)
    expect(stored?.favoriteName).toBe('新名字')
    expect(stored?.audios.map((a) => a.id)).toEqual([song(1).id, song(2).id])
  })

  it('two adds from stale copies, one from another installation in between, keep all songs once', async () => {
    const { lib, account, favorites } = await library()
    const stale = playlist(account, [song(1)])
    await favorites.addFavorite(stale)
    landBeforeNextWrite(lib, 'favorites', () =>
      rawWrite(lib, 'favorites', stale.id, { audios: [song(1), song(3)] }),
    )
    await Promise.all([
      addAudioToFavorite(stale, song(2), favorites, 10),
      addAudioToFavorite(stale, song(4), favorites, 11),
      addAudioToFavorite(stale, song(3), favorites, 12),
    ])
    const stored = await favorites.queryFavoriteById(stale.id)
    expect(stored?.audios.map((a) => a.id).sort()).toEqual(
      [1, 2, 3, 4].map((n) => song(n).id).sort(),
    )
  })

  it('reordering the shown songs keeps a song added meanwhile and a removal made meanwhile', async () => {
    const { lib, account, favorites } = await library()
    const shown = playlist(account, [song(1), song(2), song(3)])
    await favorites.addFavorite(shown)
    // Elsewhere: song 2 removed, song 4 added.
    landBeforeNextWrite(lib, 'favorites', () =>
      rawWrite(lib, 'favorites', shown.id, { audios: [song(1), song(3), song(4)] }),
    )
    await reorderFavoriteAudios(shown, [song(3), song(2), song(1)], favorites, 99)
    const stored = await favorites.queryFavoriteById(shown.id)
    expect(stored?.audios.map((a) => a.id)).toEqual([3, 1, 4].map((n) => song(n).id))
    expect(stored?.updateTime).toBe(99)
  })

  it.each([
    ['reorder only', [1, 2, 3], [3, 1, 2], [1, 2, 3], [3, 1, 2]],
    ['removed here', [1, 2, 3], [1, 3], [1, 2, 3], [1, 3]],
    ['added elsewhere', [1, 2], [2, 1], [1, 2, 5], [2, 1, 5]],
    ['removed elsewhere', [1, 2, 3], [3, 2, 1], [1, 3], [3, 1]],
    ['added here and elsewhere', [1], [1, 6], [1, 5], [1, 6, 5]],
  ])('merging the songs of a list: %s', (_case, base, shown, stored, merged) => {
    const songs = (ns: number[]) => ns.map((n) => song(n))
    const got = mergeFavoriteAudios(songs(base), songs(shown), songs(stored))
    expect(got.map((a) => a.id)).toEqual(songs(merged).map((a) => a.id))
  })

  it('reordering the lists sets only their order, also on a list changed in between', async () => {
    const { lib, account, favorites } = await library()
    const a = { ...playlist(account), id: `u${account}:a`, favoriteName: 'A', order: 1 }
    const b = { ...playlist(account), id: `u${account}:b`, favoriteName: 'B', order: 2 }
    await favorites.addFavorite(a)
    await favorites.addFavorite(b)
    const db = lib.collection('favorites').db
    const bulk = db.bulkDocs.bind(db)
    vi.spyOn(db, 'bulkDocs').mockImplementationOnce((async (docs: never) => {
      await rawWrite(lib, 'favorites', a.id, { audios: [song(7)] })
      return bulk(docs)
    }) as typeof db.bulkDocs)
    await favorites.batchModifyFavorite([
      { ...a, order: 9, favoriteName: 'ignored' },
      { ...b, order: 8 },
    ])
    const stored = await favorites.queryFavorites()
    expect(stored.map((l) => [l.favoriteName, l.order, l.audios.length])).toEqual([
      ['A', 9, 1],
      ['B', 8, 0],
    ])
  })
})
