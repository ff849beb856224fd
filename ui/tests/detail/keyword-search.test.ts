import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import {
  AlbumRepository,
  ArtistRepository,
  AudioRepository,
  LibraryDatabase,
} from '../../src/services/db'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AlbumRecord, ArtistRecord, AudioRecord } from '../../src/models/records'
import { keywordList, searchLists } from '../../src/views/library/detail/keyword-search'

const deferred = <T>() => {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

describe('one result list', () => {
  beforeAll(() => setBridge(new FakeHost()))
  afterAll(() => setBridge(null))

  it('an answer for an older keyword that arrives last is dropped', async () => {
    const answers = new Map([
      ['a', deferred<string[]>()],
      ['ab', deferred<string[]>()],
    ])
    const reports: number[] = []
    const list = keywordList(
      (k) => answers.get(k)!.promise,
      (n) => reports.push(n),
    )

    const first = list.run('a')
    const second = list.run('ab')
    answers.get('ab')!.resolve(['ab1'])
    await second
    answers.get('a')!.resolve(['a1', 'a2', 'a3'])
    await first

    expect(list.items.value).toEqual(['ab1'])
    expect(reports).toEqual([1])
  })

  it('a failed query keeps the last list and reports nothing', async () => {
    const reports: number[] = []
    let fail = false
    const list = keywordList(
      async () => {
        if (fail) throw 'db closed'
        return ['x', 'y']
      },
      (n) => reports.push(n),
    )
    await list.run('x')
    fail = true
    await list.run('x')
    expect(list.items.value).toEqual(['x', 'y'])
    expect(reports).toEqual([2])
  })
})

describe('search over the library', () => {
  const T = Date.UTC(2026, 0, 1)
  let lib: LibraryDatabase
  let lists: ReturnType<typeof searchLists>
  const counts = { audio: -1, album: -1, artist: -1 }

  const song = (id: string, songName: string, updateTime: number): AudioRecord => ({
    ...EMPTY_AUDIO,
    tags: ['local'],
    id,
    songName,
    updateTime,
  })
  const album = (id: string, albumName: string, updateTime: number): AlbumRecord => ({
    id,
    uid: 'guest',
    albumId: id,
    albumName,
    albumImg: '',
    artistId: '',
    artistName: '',
    albumRelease: '',
    createTime: 0,
    updateTime,
  })
  const artist = (id: string, artistName: string, updateTime: number): ArtistRecord => ({
    id,
    uid: 'guest',
    artistId: id,
    artistName,
    artistImg: '',
    createTime: 0,
    updateTime,
  })

  beforeAll(async () => {
    lib = new LibraryDatabase()
    await lib.open(`search${Date.now().toString(36)}`)
    const audios = new AudioRepository(lib)
    const albums = new AlbumRepository(lib)
    const artists = new ArtistRepository(lib)
    for (const s of [
      song('s1', 'Love Story', T + 1),
      song('s2', 'lovely day', T + 3),
      song('s3', 'GLOVES', T + 2),
      song('s4', 'Yesterday', T + 4),
      song('s5', 'L.ve', T + 5),
    ])
      await audios.addAudio(s)
    for (const a of [album('a1', 'LOVE 专辑', T + 1), album('a2', 'Other', T + 2)])
      await albums.addAlbum(a)
    await artists.addArtist(artist('r1', 'Lover Boy', T))
    lists = searchLists(
      {
        searchAudioCallback: (n) => (counts.audio = n),
        searchAlbumCallback: (n) => (counts.album = n),
        searchArtistCallback: (n) => (counts.artist = n),
      },
      {
        queryAudiosByKeyword: (k) => audios.queryAudiosByKeyword(k),
        queryAlbumsByKeyword: (k) => albums.queryAlbumsByKeyword(k),
        queryArtistsByKeyword: (k) => artists.queryArtistsByKeyword(k),
      },
    )
  })
  afterAll(() => lib.close())

  it.each([
    // keyword, songs (newest update first), album count, artist count
    ['LOVE', ['lovely day', 'GLOVES', 'Love Story'], 1, 1],
    ['ove', ['lovely day', 'GLOVES', 'Love Story'], 1, 1],
    ['l.ve', ['L.ve'], 0, 0],
    ['专辑', [], 1, 0],
    ['nothing', [], 0, 0],
  ])('"%s"', async (keyword, songNames, albumCount, artistCount) => {
    await Promise.all([
      lists.searchAudios(keyword),
      lists.searchAlbums(keyword),
      lists.searchArtists(keyword),
    ])
    expect(lists.audios.value.map((s) => s.songName)).toEqual(songNames)
    expect(counts).toEqual({ audio: songNames.length, album: albumCount, artist: artistCount })
    expect(lists.albums.value).toHaveLength(albumCount)
    expect(lists.artists.value).toHaveLength(artistCount)
  })
})
