import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import {
  AlbumRepository,
  ArtistRepository,
  AudioRepository,
  LibraryDatabase,
  type Page,
} from '../../src/services/db'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AlbumRecord, ArtistRecord, AudioRecord } from '../../src/models/records'
import { keywordPages, searchLists } from '../../src/views/library/detail/keyword-search'

const deferred = <T>() => {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

describe('one result list', () => {
  beforeAll(() => setBridge(new FakeHost()))
  afterAll(() => setBridge(null))

  const page = (items: string[], total = items.length): Page<string> => ({ items, total })

  it('the count of an older keyword that arrives last is dropped; its pages still load', async () => {
    const answers = new Map([
      ['a', deferred<Page<string>>()],
      ['ab', deferred<Page<string>>()],
    ])
    const reports: number[] = []
    const list = keywordPages(
      (k) => answers.get(k)!.promise,
      (n) => reports.push(n),
    )

    const first = list.run('a')
    const second = list.run('ab')
    answers.get('ab')!.resolve(page(['ab1']))
    expect(await second(1)).toEqual(['ab1'])
    answers.get('a')!.resolve(page(['a1', 'a2'], 3))
    expect(await first(1)).toEqual(['a1', 'a2'])

    expect(reports).toEqual([1])
  })

  it('asks once for the first page, then for each further page by number', async () => {
    const asked: [string, number][] = []
    const reports: number[] = []
    const list = keywordPages(
      async (k, p) => {
        asked.push([k, p])
        return page(p <= 2 ? [`${k}${p}`] : [], 2)
      },
      (n) => reports.push(n),
    )
    const fetch = list.run('x')
    expect([await fetch(1), await fetch(2), await fetch(3)]).toEqual([['x1'], ['x2'], []])
    expect(asked).toEqual([
      ['x', 1],
      ['x', 2],
      ['x', 3],
    ])
    expect(reports).toEqual([2])
  })

  it('a failed first page reports no count and fails the list, which shows it', async () => {
    const reports: number[] = []
    const list = keywordPages<string>(
      async () => {
        throw 'db closed'
      },
      (n) => reports.push(n),
    )
    await expect(list.run('x')(1)).rejects.toBe('db closed')
    expect(reports).toEqual([])
  })
})

describe('search over the library', () => {
  const T = Date.UTC(2026, 0, 1)
  let lib: LibraryDatabase
  let start: ReturnType<typeof searchLists>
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
    start = searchLists(
      {
        searchAudioCallback: (n) => (counts.audio = n),
        searchAlbumCallback: (n) => (counts.album = n),
        searchArtistCallback: (n) => (counts.artist = n),
      },
      {
        searchAudios: (k, p) => audios.searchAudios(k, p),
        searchAlbums: (k, p) => albums.searchAlbums(k, p),
        searchArtists: (k, p) => artists.searchArtists(k, p),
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
    const run = start(keyword)
    const [songs, foundAlbums, foundArtists] = await Promise.all([
      run.audios(1),
      run.albums(1),
      run.artists(1),
    ])
    expect(songs.map((s) => s.songName)).toEqual(songNames)
    expect(counts).toEqual({ audio: songNames.length, album: albumCount, artist: artistCount })
    expect(foundAlbums).toHaveLength(albumCount)
    expect(foundArtists).toHaveLength(artistCount)
    expect(await run.audios(2)).toEqual([])
  })
})
