// A new library opens with only the collections start-up reads before mounting; the others
// are made afterwards, or at their first use, and work the same either way.
import { describe, expect, it } from 'vitest'
import {
  AlbumRepository,
  AudioRepository,
  FavoriteRepository,
  LibraryDatabase,
  PlayListRepository,
  databaseName,
  type CollectionKey,
} from '../../src/services/db'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord } from '../../src/models/records'

const LATE: CollectionKey[] = ['audios', 'albums', 'artists', 'favorites']
const ALL: CollectionKey[] = [...LATE, 'playlist']
let seq = 0
const freshAccount = () => `late${Date.now().toString(36)}${seq++}`

const song = (id: string, extra: Partial<AudioRecord> = {}): AudioRecord => ({
  ...EMPTY_AUDIO,
  tags: ['local'],
  uid: 'late',
  id,
  ...extra,
})

/** A promise settled by hand, standing for the page's mounting. */
function mounting() {
  let mounted = () => {}
  const after = new Promise<void>((resolve) => (mounted = resolve))
  return { late: { keys: LATE, after }, mounted }
}

/** The collections of `account` whose storage exists now. */
async function stored(account: string): Promise<CollectionKey[]> {
  const names = new Set((await indexedDB.databases()).map((d) => d.name))
  return ALL.filter((key) => names.has(`_pouch_${databaseName(account, key)}`)).sort()
}

/** Every index design of every collection is there: each collection answers its queries. */
async function designsOf(lib: LibraryDatabase, key: CollectionKey): Promise<string[]> {
  const { indexes } = await lib.collection(key).db.getIndexes()
  return indexes.map((i) => i.name).filter((n) => n.startsWith('idx-'))
}

describe('a new library opened with late collections', () => {
  it('creates only the stored queue before mounting, and the rest once mounted', async () => {
    const account = freshAccount()
    const { late, mounted } = mounting()
    const lib = new LibraryDatabase()
    await lib.open(account, { late })
    expect(await stored(account)).toEqual(['playlist'])
    expect(await new PlayListRepository(lib).queryPlaylist()).toEqual([])

    mounted()
    // Made once mounted: a query of each waits for its indexes and answers.
    expect(await new AlbumRepository(lib).queryAlbums(1)).toEqual([])
    expect(await new FavoriteRepository(lib).queryFavorites()).toEqual([])
    expect(await new AudioRepository(lib).queryAudios(1)).toEqual([])
    expect(await stored(account)).toEqual([...ALL].sort())
    for (const key of ALL) expect((await designsOf(lib, key)).length, key).toBeGreaterThan(0)
    await lib.close()
  })

  it('serves a late collection used before mounting: writes, then queries by index', async () => {
    const account = freshAccount()
    const { late } = mounting() // never mounted
    const lib = new LibraryDatabase()
    await lib.open(account, { late })
    const audios = new AudioRepository(lib)
    // A write creates the database; the first query makes its index designs.
    await audios.addAudio(song('local:a', { albumId: 'b1', indexAlbum: 2, topPick: 3 }))
    await audios.addAudio(song('local:b', { albumId: 'b1', indexAlbum: 1 }))
    expect((await audios.queryAudiosByAlbumId('b1')).map((s) => s.id)).toEqual([
      'local:b',
      'local:a',
    ])
    expect((await audios.queryTopPicks()).map((s) => s.id)).toEqual(['local:a'])
    // Closing before mounting makes the rest, so the next start opens a whole library.
    await lib.close()
    expect(await stored(account)).toEqual([...ALL].sort())

    await lib.open(account, { late: mounting().late })
    for (const key of ALL) expect((await designsOf(lib, key)).length, key).toBeGreaterThan(0)
    expect((await new AudioRepository(lib).queryTopPicks()).map((s) => s.id)).toEqual(['local:a'])
    await lib.close()
  })

  it('opens an existing library whole, late collections included', async () => {
    const account = freshAccount()
    const lib = new LibraryDatabase()
    await lib.open(account)
    await new AudioRepository(lib).addAudio(song('local:x', { topPick: 1 }))
    await lib.close()

    const { late } = mounting() // never mounted: nothing may wait for it
    await lib.open(account, { late })
    for (const key of LATE) expect((await designsOf(lib, key)).length, key).toBeGreaterThan(0)
    expect((await new AudioRepository(lib).queryTopPicks()).map((s) => s.id)).toEqual(['local:x'])
    await lib.close()
  })
})
