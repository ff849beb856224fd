import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import {
  AlbumRepository,
  AudioRepository,
  FavoriteRepository,
  LibraryDatabase,
  PlayListRepository,
  type DocChange,
} from '../../src/services/db'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AlbumRecord, AudioRecord, FavoriteRecord } from '../../src/models/records'
import { md5Hex } from '../../src/utils'

const BASE = Date.UTC(2026, 0, 1)
let seq = 0
/** A fresh account per suite: fake-indexeddb is shared by the whole file. */
const freshAccount = () => `acct${Date.now().toString(36)}${seq++}`

function song(account: string, n: number, extra: Partial<AudioRecord> = {}): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['aliyun'],
    id: `u${account}:${md5Hex(String(n))}`,
    uid: account,
    songName: `Song ${n}`,
    fileId: String(n),
    audioFrom: 'ALIYUN_DRIVE',
    createTime: BASE + n * 1000,
    updateTime: BASE + n * 1000,
    ...extra,
  }
}

async function openLibrary(account = freshAccount()) {
  const lib = new LibraryDatabase()
  await lib.open(account)
  return { lib, account, audios: new AudioRepository(lib) }
}

async function seed(repo: AudioRepository, songs: AudioRecord[]) {
  await repo['col'].db.bulkDocs(songs.map((s) => ({ ...s, _id: s.id })))
}

describe.each([
  ['through the updateTime index', false],
  ['through the loaded search list', true],
])('AudioRepository paging %s', (_mode, loadList) => {
  let audios: AudioRepository
  let lib: LibraryDatabase
  let account: string
  // Update times are shuffled against the numbering so that order comes from the field.
  const order = Array.from({ length: 120 }, (_, i) => (i * 37) % 120)
  let byRecency: string[]

  beforeAll(async () => {
    ;({ lib, account, audios } = await openLibrary())
    const songs = order.map((rank, n) => song(account, n, { updateTime: BASE + rank * 1000 }))
    await seed(audios, songs)
    byRecency = [...songs].sort((a, b) => b.updateTime - a.updateTime).map((s) => s.id)
    if (loadList) await audios.queryAudiosByKeyword('')
  })
  afterAll(() => lib.close())

  it.each([
    [1, 0, 50],
    [2, 50, 100],
    [3, 100, 120],
    [4, 120, 120],
  ])(
    'queryAudios page %i holds the songs ranked %i to %i by updateTime',
    async (page, from, to) => {
      const got = await audios.queryAudios(page)
      expect(got.map((s) => s.id)).toEqual(byRecency.slice(from, to))
      expect(got.every((s) => !('_rev' in s) && !('_id' in s))).toBe(true)
    },
  )

  it('a keyword search pages its matches by updateTime and counts all of them', async () => {
    // "Song 1", "Song 10".."Song 19" and "Song 100".."Song 119": 31 matches of "song 1".
    const ones = new Set(
      order.flatMap((_, n) => (String(n).startsWith('1') ? [song(account, n).id] : [])),
    )
    const matching = byRecency.filter((id) => ones.has(id))
    const pages = [await audios.searchAudios('SONG 1', 1), await audios.searchAudios('song 1', 2)]
    expect(pages.map((p) => p.total)).toEqual([31, 31])
    expect(pages[0].items.map((s) => s.id)).toEqual(matching.slice(0, 31))
    expect(pages[1].items).toEqual([])
    const all = await audios.searchAudios('song', 3)
    expect([all.total, all.items.map((s) => s.id)]).toEqual([120, byRecency.slice(100)])
  })

  it('reads one song or nothing, and updates only stored songs', async () => {
    const id = byRecency[7]
    expect((await audios.queryAudioById(id))?.id).toBe(id)
    expect(await audios.queryAudioById('uX:missing')).toBeUndefined()
    await audios.updateAudio({ ...song(account, 999), id: 'uX:missing' })
    expect(await audios.queryAudioById('uX:missing')).toBeUndefined()
  })
})

describe('AudioRepository matching', () => {
  let lib: LibraryDatabase
  let audios: AudioRepository
  let account: string

  const fixtures: [string, string, string][] = [
    // songName, artistIds, label
    ['a.b', '12', 'dot'],
    ['axb', '123', 'x'],
    ['Live (2020)', '5,12', 'paren'],
    ['x[1]', '412', 'bracket'],
    ['X[1] remix', '1,2', 'bracket-upper'],
    ['plain', '', 'plain'],
  ]

  beforeAll(async () => {
    ;({ lib, account, audios } = await openLibrary())
    for (const [i, [songName, artistIds]] of fixtures.entries()) {
      await audios.addAudio(song(account, i, { songName, artistIds, updateTime: BASE + i }))
    }
  })
  afterAll(() => lib.close())

  const names = (songs: AudioRecord[]) => songs.map((s) => s.songName)

  it.each([
    ['.', ['a.b']],
    ['(', ['Live (2020)']],
    ['[1]', ['X[1] remix', 'x[1]']],
    ['LIVE', ['Live (2020)']],
    ['.*', []],
    ['', ['plain', 'X[1] remix', 'x[1]', 'Live (2020)', 'axb', 'a.b']],
  ])('keyword %j matches as a plain substring', async (keyword, expected) => {
    expect(names(await audios.queryAudiosByKeyword(keyword))).toEqual(expected)
  })

  it('artist id "12" matches wherever the id list contains it', async () => {
    expect(names(await audios.queryAudiosByArtistId('12'))).toEqual([
      'x[1]',
      'Live (2020)',
      'axb',
      'a.b',
    ])
  })

  it('sees songs written after the search list was loaded', async () => {
    await audios.queryAudiosByKeyword('warm-up')
    await audios.addAudio(song(account, 50, { songName: 'Fresh.Song' }))
    expect(names(await audios.queryAudiosByKeyword('fresh.'))).toEqual(['Fresh.Song'])
    await audios.removeAudio({ id: song(account, 50).id })
    expect(await audios.queryAudiosByKeyword('fresh.')).toEqual([])
  })
})

describe('AudioRepository artist pages', () => {
  it("pages the artist's songs by updateTime under the count of all of them", async () => {
    const { lib, account, audios } = await openLibrary()
    // 60 songs name artist 7 (alone, or inside a longer id list as "17"), 10 name only 8.
    const songs = Array.from({ length: 70 }, (_, n) =>
      song(account, n, {
        artistIds: n >= 60 ? '8' : n % 2 ? '17' : '3,7',
        updateTime: BASE + ((n * 29) % 70) * 1000,
      }),
    )
    await seed(audios, songs)
    const seven = songs
      .filter((s) => s.artistIds !== '8')
      .sort((a, b) => b.updateTime - a.updateTime)
      .map((s) => s.id)
    const pages = await Promise.all([1, 2, 3].map((p) => audios.pageAudiosByArtistId('7', p)))
    expect(pages.map((p) => [p.total, p.items.map((s) => s.id)])).toEqual([
      [60, seven.slice(0, 50)],
      [60, seven.slice(50)],
      [60, []],
    ])
    // The whole answer is the pages one after the other.
    expect((await audios.queryAudiosByArtistId('7')).map((s) => s.id)).toEqual(seven)
    expect(await audios.pageAudiosByArtistId('9', 1)).toEqual({ items: [], total: 0 })
    await lib.close()
  })
})

describe('AudioRepository membership', () => {
  it('answers from the loaded list: own writes and deletions at once, other writers once their change arrives', async () => {
    const { lib, account, audios } = await openLibrary()
    const [kept, removed, added, foreign, absent] = [1, 2, 3, 4, 5].map((n) => song(account, n))
    await seed(audios, [kept, removed])
    await audios.removeAudio(removed)
    const ask = [kept, removed, added, foreign, absent].map((s) => s.id)
    expect(await audios.existingAudioIds(ask)).toEqual(new Set([kept.id]))

    await audios.addAudiosWhenAbsent([added])
    expect(await audios.existingAudioIds(ask)).toEqual(new Set([kept.id, added.id]))
    // Another window or a replication writes straight into the database.
    await seed(audios, [foreign])
    await vi.waitFor(async () =>
      expect(await audios.existingAudioIds(ask)).toEqual(new Set([kept.id, added.id, foreign.id])),
    )
    await lib.close()
  })
})

describe('AudioRepository search list following the feed', () => {
  const names = (songs: AudioRecord[]) => songs.map((s) => s.songName)
  it("takes other writers' renames and deletions from the feed; own writes are not read again", async () => {
    const { lib, account, audios } = await openLibrary()
    const [renamed, deleted] = [1, 2].map((n) => song(account, n))
    await seed(audios, [renamed, deleted])
    const db = audios['col'].db
    const feeds = vi.spyOn(db, 'changes')
    // A view follows the collection too, on the feed the list shares.
    const view = lib.onChange('audios', () => undefined)
    expect(names(await audios.queryAudiosByKeyword('song'))).toHaveLength(2)
    const readBack = vi.spyOn(db, 'allDocs')
    const own = Array.from({ length: 30 }, (_, i) =>
      song(account, 10 + i, { songName: `Own ${i}` }),
    )
    await audios.addAudiosWhenAbsent(own)
    await audios.updateAudio({ ...own[0], songName: 'Own edited' })
    // Another window renames one song and deletes the other.
    const stored = await db.get(renamed.id)
    await db.put({ ...stored, songName: 'Elsewhere' })
    await db.remove(await db.get(deleted.id))
    await vi.waitFor(async () =>
      expect(names(await audios.queryAudiosByKeyword('song'))).toEqual([]),
    )
    // Reads of documents by id so far: only the matches of 'song' shown before the
    // deletion arrived. The list takes other writers' documents from the feed, which read
    // them already, and none of the songs written here is read again.
    const readIds = readBack.mock.calls
      .map(([opts]) => opts as { keys?: string[]; include_docs?: boolean } | undefined)
      .filter((o) => o?.keys && o.include_docs)
      .flatMap((o) => o!.keys!)
    expect(readIds.filter((id) => own.some((s) => s.id === id))).toEqual([])
    expect(names(await audios.queryAudiosByKeyword('elsewhere'))).toEqual(['Elsewhere'])
    expect(names(await audios.queryAudiosByKeyword('own edited'))).toEqual(['Own edited'])
    expect(await audios.existingAudioIds(own.map((s) => s.id))).toEqual(
      new Set(own.map((s) => s.id)),
    )
    // Every write went through this database object: the feed knew them without reading.
    expect(feeds).not.toHaveBeenCalled()
    feeds.mockRestore()
    readBack.mockRestore()
    view.remove()
    await lib.close()
  })
})

describe('AudioRepository rankings', () => {
  it('trending leaves out unplayed songs, caps at 100, orders ties by updateTime', async () => {
    const { lib, account, audios } = await openLibrary()
    const songs = Array.from({ length: 130 }, (_, n) =>
      song(account, n, { playCount: n < 10 ? 0 : (n % 3) + 1, updateTime: BASE + n }),
    )
    // Stored by another writer as text: still counts as a number.
    songs[5] = { ...songs[5], playCount: '9' as unknown as number }
    await seed(audios, songs)

    const got = await audios.queryTrending()
    expect(got).toHaveLength(100)
    expect(got[0].id).toBe(songs[5].id)
    const rest = got.slice(1)
    expect(rest.every((s) => s.playCount > 0)).toBe(true)
    for (let i = 1; i < rest.length; i++) {
      const [a, b] = [rest[i - 1], rest[i]]
      expect(
        a.playCount > b.playCount || (a.playCount === b.playCount && a.updateTime > b.updateTime),
      ).toBe(true)
    }
    await lib.close()
  })

  it('recently added starts three calendar days back; three days and a minute is too old', async () => {
    const { lib, account, audios } = await openLibrary()
    const now = new Date(2026, 2, 10, 12, 0, 0)
    const threeDays = new Date(2026, 2, 7, 12, 0, 0).getTime()
    const cases = [
      ['now', now.getTime(), true],
      ['three days less a minute', threeDays + 60_000, true],
      ['exactly three days', threeDays, true],
      ['three days and a minute', threeDays - 60_000, false],
    ] as const
    for (const [i, [songName, createTime]] of cases.entries()) {
      await audios.addAudio(song(account, i, { songName, createTime, updateTime: createTime }))
    }
    const got = await audios.queryRecentlyAdded(1, now)
    expect(got.map((s) => s.songName)).toEqual(cases.filter((c) => c[2]).map((c) => c[0]))
    await lib.close()
  })

  it('getOne picks remote songs of the current account only', async () => {
    const { lib, account, audios } = await openLibrary()
    await audios.addAudio(song(account, 1, { id: 'local:' + md5Hex('/a.mp3') }))
    expect(await audios.getOne()).toBeUndefined()

    const remote = [song(account, 2), song(account, 3), song(account, 4)]
    for (const s of remote) await audios.addAudio(s)
    for (const loadList of [false, true]) {
      if (loadList) await audios.queryAudiosByKeyword('')
      const seen = new Set<string>()
      for (let i = 0; i < 40; i++) seen.add((await audios.getOne())!.id)
      expect([...seen].sort()).toEqual(remote.map((s) => s.id).sort())
    }
    await lib.close()
  })

  it('counts plays and toggles the top-pick mark on the stored song and the given record', async () => {
    const { lib, account, audios } = await openLibrary()
    const s = song(account, 1)
    await audios.addAudio(s)
    await audios.audioPlayCountIncrement(s.id)
    await audios.audioPlayCountIncrement(s.id)
    expect((await audios.queryAudioById(s.id))?.playCount).toBe(2)

    const shown = { ...s }
    await audios.modifyTopPick(shown)
    expect(shown.topPick).toBeGreaterThan(0)
    expect((await audios.queryTopPicks()).map((x) => x.id)).toEqual([s.id])
    await audios.modifyTopPick(shown)
    expect(shown.topPick).toBe(-1)
    expect(await audios.queryTopPicks()).toEqual([])
    await lib.close()
  })
})

describe('AudioRepository picks, recent songs and album songs from the search list', () => {
  const now = new Date(2026, 2, 10, 12, 0, 0)
  const recent = (minutes: number) => now.getTime() - minutes * 60_000

  it('filters, orders and pages as the field queries did, and follows other writers', async () => {
    const { lib, account, audios } = await openLibrary()
    // 60 picks (pick times shuffled against the numbering), 5 songs never picked, and one
    // stored by an older writer without the pick and creation fields at all.
    const picks = Array.from({ length: 60 }, (_, n) =>
      song(account, n, { topPick: 1 + ((n * 7) % 60), createTime: recent(n) }),
    )
    const plain = Array.from({ length: 5 }, (_, n) =>
      song(account, 100 + n, { topPick: -1, createTime: recent(5 * 24 * 60 + n) }),
    )
    const bare: Record<string, unknown> = { ...song(account, 200) }
    delete bare.topPick
    delete bare.createTime
    // An album whose songs tie on their position: ties keep the order of the ids.
    const tracks = [3, 1, 2, 1].map((indexAlbum, n) =>
      song(account, 300 + n, { albumId: 'al9', indexAlbum, topPick: -1, createTime: 0 }),
    )
    await seed(audios, [...picks, ...plain, bare as unknown as AudioRecord, ...tracks])

    const byPick = [...picks].sort((a, b) => b.topPick - a.topPick).map((s) => s.id)
    expect((await audios.queryTopPicks()).map((s) => s.id)).toEqual(byPick)
    expect((await audios.queryTopPicks(2)).map((s) => s.id)).toEqual(byPick.slice(50))
    const byCreation = picks.map((s) => s.id)
    expect((await audios.queryRecentlyAdded(1, now)).map((s) => s.id)).toEqual(
      byCreation.slice(0, 50),
    )
    expect((await audios.queryRecentlyAdded(2, now)).map((s) => s.id)).toEqual(byCreation.slice(50))
    const [t3, t1a, t2, t1b] = tracks.map((s) => s.id)
    const tie = [t1a, t1b].sort()
    expect((await audios.queryAudiosByAlbumId('al9')).map((s) => s.id)).toEqual([...tie, t2, t3])

    // Another window marks a song and moves one into the album: seen once the change arrives.
    const db = audios['col'].db
    const [marked, moved] = [await db.get(plain[0].id), await db.get(plain[1].id)]
    await db.bulkDocs([
      { ...marked, topPick: 1000 },
      { ...moved, albumId: 'al9', indexAlbum: 4 },
    ])
    await vi.waitFor(async () => expect((await audios.queryTopPicks(1))[0]?.id).toBe(plain[0].id))
    await vi.waitFor(async () =>
      expect((await audios.queryAudiosByAlbumId('al9')).map((s) => s.id)).toEqual([
        ...tie,
        t2,
        t3,
        plain[1].id,
      ]),
    )
    await lib.close()
  })
})

describe('removing documents', () => {
  it('purgeAll of 250 songs runs three batches and a final empty fetch', async () => {
    const { lib, account, audios } = await openLibrary()
    await seed(
      audios,
      Array.from({ length: 250 }, (_, n) => song(account, n)),
    )
    const db = lib.collection('audios').db
    const allDocs = vi.spyOn(db, 'allDocs')
    const purge = vi.spyOn(db as unknown as { purge: () => unknown }, 'purge')

    await audios.purgeAll()

    const fetches = allDocs.mock.calls.filter(([opts]) => opts && 'limit' in opts)
    expect(fetches).toHaveLength(4)
    expect(purge).toHaveBeenCalledTimes(250)
    expect(await audios.queryAudios(1)).toEqual([])
    // Purged documents leave nothing behind for replication to carry.
    const feed = await db.changes({ since: 0 })
    expect(feed.results.filter((r) => !r.id.startsWith('_design/'))).toEqual([])
    await lib.close()
  })

  it('delete leaves a tombstone in the change feed; purge leaves none', async () => {
    const { lib, account } = await openLibrary()
    const playlist = new PlayListRepository(lib)
    const [a, b] = [song(account, 1), song(account, 2)]

    const batches: DocChange[][] = []
    const handle = lib.onChange('playlist', (batch) => batches.push(batch))
    await playlist.addAudios([a, b])
    await vi.waitFor(() => expect(batches.flat()).toHaveLength(2))
    expect(batches.flat().every((c) => c.doc.rev.startsWith('1-') && !c.doc.deleted)).toBe(true)

    await playlist.removeById(a.id)
    await playlist.emptyPlaylist()
    await vi.waitFor(() => expect(batches.flat()).toHaveLength(3))
    expect(batches.flat()[2]).toMatchObject({ id: a.id, doc: { id: a.id, deleted: true } })
    handle.remove()

    const feed = await lib.collection('playlist').db.changes({ since: 0 })
    const ids = feed.results.filter((r) => !r.id.startsWith('_design/'))
    expect(ids).toEqual([expect.objectContaining({ id: a.id, deleted: true })])
    expect(await playlist.queryPlaylist()).toEqual([])
    await lib.close()
  })
})

describe('LibraryDatabase lifecycle', () => {
  it('switches accounts, announces dbChange, and deletes an account database', async () => {
    const { bus } = await import('../../src/bus')
    const opened: string[] = []
    bus.on('dbChange', (id) => opened.push(id))
    const [first, second] = [freshAccount(), freshAccount()]
    const { lib, audios } = await openLibrary(first)
    const albums = new AlbumRepository(lib)
    await audios.addAudio(song(first, 1))
    const album: AlbumRecord = {
      id: `u${first}:9`,
      uid: first,
      albumId: '9',
      albumName: 'Blue (Live)',
      albumImg: '',
      artistName: 'A',
      artistId: '3',
      albumRelease: '',
      createTime: 1,
      updateTime: 1,
    }
    await albums.addAlbum(album)
    expect(await albums.queryAlbumByAlbumId('9')).toEqual(album)
    expect(await albums.queryAlbumsByKeyword('(live')).toEqual([album])

    await lib.switch(second)
    expect(await audios.queryAudios(1)).toEqual([])
    expect(await albums.queryAlbumByAlbumId('9')).toBeUndefined()

    await lib.switch(first)
    expect(await audios.queryAudios(1)).toHaveLength(1)
    await lib.delete(first)
    expect(lib.isOpen).toBe(false)
    await lib.open(first)
    expect(await audios.queryAudios(1)).toEqual([])
    expect(opened.filter((id) => id === first || id === second)).toEqual([
      first,
      second,
      first,
      first,
    ])
    await lib.close()
  })
})

describe('FavoriteRepository', () => {
  it('lists by descending order and changes only the fields each update owns', async () => {
    const { lib, account } = await openLibrary()
    const favorites = new FavoriteRepository(lib)
    const list = (n: number, order: number): FavoriteRecord => ({
      id: `u${account}:f${n}`,
      uid: account,
      favoriteId: `f${n}`,
      favoriteName: `list ${n}`,
      cover: 'images/default_cover.png',
      order,
      audios: [],
      createTime: n,
      updateTime: n,
    })
    for (const [n, order] of [
      [1, 10],
      [2, 30],
      [3, 20],
    ])
      await favorites.addFavorite(list(n, order))
    const names = async () => (await favorites.queryFavorites()).map((f) => f.favoriteName)
    expect(await names()).toEqual(['list 2', 'list 3', 'list 1'])

    const a = song(account, 1)
    await favorites.modifyFavorite({
      ...list(1, 40),
      favoriteName: 'renamed',
      audios: [a],
      createTime: 999,
      uid: 'someone else',
    })
    const stored = await favorites.queryFavoriteById(list(1, 0).id)
    expect(stored).toMatchObject({
      favoriteName: 'renamed',
      order: 40,
      createTime: 1,
      uid: account,
    })
    expect(stored?.audios.map((s) => s.id)).toEqual([a.id])

    await favorites.batchModifyFavorite([
      { ...list(3, 50), favoriteName: 'ignored' },
      { ...list(9, 60) },
    ])
    expect(await names()).toEqual(['list 3', 'renamed', 'list 2'])
    await lib.close()
  })
})

describe('unpaged queries', () => {
  const N = 30
  const album = (account: string, n: number): AlbumRecord => ({
    id: `u${account}:al${n}`,
    uid: account,
    albumId: `al${n}`,
    albumName: `Album ${n}`,
    albumImg: '',
    artistName: 'A',
    artistId: 'ar1',
    albumRelease: '',
    createTime: n,
    updateTime: n,
  })
  const favorite = (account: string, n: number): FavoriteRecord => ({
    id: `u${account}:f${n}`,
    uid: account,
    favoriteId: `f${n}`,
    favoriteName: `list ${n}`,
    cover: '',
    order: n,
    audios: [],
    createTime: n,
    updateTime: n,
  })
  const range = Array.from({ length: N }, (_, n) => n + 1)

  // pouchdb-find returns 25 documents unless told otherwise.
  it.each([
    [
      'the playlists in the sidebar',
      async (lib: LibraryDatabase, account: string) => {
        const repo = new FavoriteRepository(lib)
        for (const n of range) await repo.addFavorite(favorite(account, n))
        return repo.queryFavorites()
      },
    ],
    [
      'the stored play queue',
      async (lib: LibraryDatabase, account: string) => {
        const repo = new PlayListRepository(lib)
        await repo.addAudios(range.map((n) => song(account, n)))
        return repo.queryPlaylist()
      },
    ],
    [
      'the marked songs',
      async (lib: LibraryDatabase, account: string, audios: AudioRepository) => {
        await seed(
          audios,
          range.map((n) => song(account, n, { topPick: n })),
        )
        return audios.queryTopPicks()
      },
    ],
    [
      "an album's songs",
      async (lib: LibraryDatabase, account: string, audios: AudioRepository) => {
        await seed(
          audios,
          range.map((n) => song(account, n, { albumId: 'al1', indexAlbum: n })),
        )
        return audios.queryAudiosByAlbumId('al1')
      },
    ],
    [
      "an artist's albums",
      async (lib: LibraryDatabase, account: string) => {
        const repo = new AlbumRepository(lib)
        for (const n of range) await repo.addAlbum(album(account, n))
        return repo.queryAlbumsByArtistId('ar1')
      },
    ],
  ])('%s: every match, not the first 25', async (_what, query) => {
    const { lib, account, audios } = await openLibrary()
    expect(await query(lib, account, audios)).toHaveLength(N)
    await lib.close()
  })
})
