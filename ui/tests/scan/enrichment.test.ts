import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type {
  AudioInfo,
  MetadataCandidate,
  MetadataService,
  ScrapeClient,
} from '../../src/services/metadata/types'
import { UNREACHABLE_LOOKUPS } from '../../src/services/scan'
import { addFiles, candidate, openRig, stated, type Rig } from './fixtures'

/** Lookups that answer from tables and write every call into one journal. */
function lookups(
  opts: {
    own?: (songName: string) => MetadataCandidate | undefined
    music?: (songName: string) => MetadataCandidate
    info?: (fileName: string) => AudioInfo
    /** Picture copies that fail, by picture address. */
    failCopy?: string[]
    /** Which reported artists and albums the server already holds a picture of. */
    known?: string[]
  } = {},
) {
  const journal: unknown[][] = []
  const metadata: MetadataService = {
    async fetchAudioMetadata(songName, artist) {
      journal.push(['fetchAudioMetadata', songName, artist])
      return opts.own?.(songName)
    },
    async prepareReportArtist(name, extId) {
      journal.push(['prepareReportArtist', name, extId])
      return {
        exist: !!opts.known?.includes(extId),
        url: `put/${extId}`,
        key: `k/${extId}`,
        artistId: `s-${extId}`,
      }
    },
    async prepareReportAlbum(extId, albumName, release, artistId, artistName) {
      journal.push(['prepareReportAlbum', extId, albumName, release, artistId, artistName])
      return {
        exist: !!opts.known?.includes(extId),
        url: `put/${extId}`,
        key: `k/${extId}`,
        albumId: `s-${extId}`,
      }
    },
    async prepareReportAudio(...args) {
      journal.push(['prepareReportAudio', ...args])
      return { songId: `s-${args[9]}` }
    },
    async transformImage(url, picture) {
      journal.push(['transformImage', url, picture])
      if (opts.failCopy?.includes(picture)) throw new Error('connection refused')
    },
  }
  const scrapeClient: ScrapeClient = {
    async scraping(songName, artist) {
      journal.push(['scraping', songName, artist])
      if (!opts.music) throw 'not scraping any song'
      return opts.music(songName)
    },
  }
  const audioInfo = { info: async (f: string) => (opts.info ?? stated)(f) }
  return { journal, metadata, scrapeClient, audioInfo }
}

describe('enrichment of new songs', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  const only = async () => {
    const songs = await rig.storedAudios()
    expect(songs).toHaveLength(1)
    return songs[0]
  }

  it('with every service unreachable, stores the song as scanned', async () => {
    addFiles(rig.host, { '/m/Artist - Tune.mp3': 3 })
    await rig.scan('/m', UNREACHABLE_LOOKUPS)
    const song = await only()
    expect(song).toMatchObject({
      songName: 'Artist - Tune',
      albumName: '未知',
      artistNames: '未知',
      albumImg: 'images/default_cover.png',
      hasMetadata: false,
      duration: 0,
    })
    expect(song).not.toHaveProperty('artistIds')
    expect(rig.logs('warn')).toContain('metadata err："data not found"')
  })

  it.each([
    [
      'the stated artist',
      { songName: 'T', artist: 'A', inferredArtist: 'B', isInferred: false },
      'A',
    ],
    [
      'the guessed artist',
      { songName: 'T', artist: null, inferredArtist: 'B', isInferred: true },
      'B',
    ],
    ['no artist', { songName: 'T', artist: null, inferredArtist: null, isInferred: false }, null],
  ])('looks up the parsed title with %s', async (_what, info, artist) => {
    addFiles(rig.host, { '/m/f.mp3': 1 })
    const l = lookups({ info: () => info })
    await rig.scan('/m', l)
    expect(l.journal.slice(0, 2)).toEqual([
      ['fetchAudioMetadata', 'T', artist],
      ['scraping', 'T', artist],
    ])
    expect(rig.logs('info')).toContain(`AI推理,歌曲：【T】艺术家：【${artist}】`)
  })

  it('uses a candidate of the product server unchanged, reporting nothing', async () => {
    addFiles(rig.host, { '/m/Two - Duet.flac': 1 })
    const own = candidate(1, {
      songName: 'Duet',
      artists: [
        { artistName: 'One', artistId: 'a1', artistImg: 'faces/a1' },
        { artistName: 'Two', artistId: 'a2', artistImg: 'faces/a2' },
      ],
      duration: 3725,
    })
    const l = lookups({ own: () => own })
    await rig.scan('/m', l)

    expect(l.journal).toEqual([['fetchAudioMetadata', 'Duet', 'Two']])
    expect(await only()).toMatchObject({
      fileName: 'Two - Duet',
      songName: 'Duet',
      songId: 'song1',
      artistNames: 'One,Two',
      artistIds: 'a1,a2',
      albumId: 'album1',
      albumName: 'Album 1',
      albumImg: 'covers/album1.png',
      indexAlbum: 1,
      duration: 3725,
      durationFmt: '62:05',
      extId: 'ext1',
      hasMetadata: true,
    })
    const u = `u${rig.account}:`
    expect(await rig.albums.queryAlbumById(`${u}album1`)).toMatchObject({
      uid: rig.account,
      albumId: 'album1',
      albumImg: 'covers/album1.png',
      artistId: 'artist1',
      artistName: 'Artist 1',
      albumRelease: '2020-01-01',
    })
    expect(await rig.artists.queryArtistById(`${u}a2`)).toMatchObject({
      uid: rig.account,
      artistId: 'a2',
      artistName: 'Two',
      artistImg: 'faces/a2',
    })
  })

  it('falls back to the music service when the product server fails', async () => {
    addFiles(rig.host, { '/m/x.mp3': 1 })
    const l = lookups({ music: () => candidate(2) })
    l.metadata.fetchAudioMetadata = () => Promise.reject('code 500')
    await rig.scan('/m', l)
    expect(await only()).toMatchObject({ hasMetadata: true, songId: 's-ext2' })
  })

  it('reports a music-service candidate in order and stores the ids the server answers', async () => {
    addFiles(rig.host, { '/m/duet.mp3': 1 })
    // The album belongs to the second artist; the server holds the first one's picture.
    const found = candidate(3, {
      artists: [
        { artistName: 'Ann', artistId: 'qA', artistImg: 'http://pic/ann.jpg' },
        { artistName: 'Bo', artistId: 'qB', artistImg: 'http://pic/bo.jpg' },
      ],
      album: {
        albumId: 'qAlb',
        albumName: 'Both',
        albumImg: 'http://pic/alb.jpg',
        albumRelease: '2001-02-03',
        artistId: 'qB',
        artistName: 'Bo',
      },
      indexAlbum: 4,
      duration: 200,
      extId: 'qSong',
    })
    const l = lookups({ music: () => found, known: ['qA'] })
    await rig.scan('/m', l)

    expect(l.journal).toEqual([
      ['fetchAudioMetadata', 'duet', null],
      ['scraping', 'duet', null],
      ['prepareReportArtist', 'Ann', 'qA'],
      ['prepareReportArtist', 'Bo', 'qB'],
      ['transformImage', 'put/qB', 'http://pic/bo.jpg'],
      ['prepareReportAlbum', 'qAlb', 'Both', '2001-02-03', 's-qB', 'Bo'],
      ['transformImage', 'put/qAlb', 'http://pic/alb.jpg'],
      [
        'prepareReportAudio',
        'Title 3',
        's-qAlb',
        'Both',
        'k/qAlb',
        '2001-02-03',
        4,
        's-qA,s-qB',
        'Ann,Bo',
        200,
        'qSong',
      ],
    ])
    expect(await only()).toMatchObject({
      songId: 's-qSong',
      songName: 'Title 3',
      artistIds: 's-qA,s-qB',
      artistNames: 'Ann,Bo',
      albumId: 's-qAlb',
      albumImg: 'k/qAlb',
      extId: 'qSong',
      hasMetadata: true,
    })
    const u = `u${rig.account}:`
    expect(await rig.albums.queryAlbumById(`${u}s-qAlb`)).toMatchObject({
      albumImg: 'k/qAlb',
      artistId: 's-qB',
      artistName: 'Bo',
    })
    expect(await rig.artists.queryArtistById(`${u}s-qA`)).toMatchObject({ artistImg: 'k/qA' })
  })

  it('keeps albums and artists already in the library', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/2.mp3': 1 })
    const u = `u${rig.account}:`
    const kept = {
      id: `${u}s-artist1`,
      uid: rig.account,
      artistId: 's-artist1',
      artistName: 'Edited by hand',
      artistImg: 'mine.png',
      createTime: 1,
      updateTime: 1,
    }
    await rig.artists.addArtist(kept)
    // Both songs come from the same album.
    await rig.scan('/m', lookups({ music: () => candidate(1) }))

    expect(await rig.storedAudios()).toHaveLength(2)
    expect(await rig.artists.queryArtistById(kept.id)).toEqual(kept)
    expect((await rig.albums.queryAlbumById(`${u}s-album1`))?.albumName).toBe('Album 1')
    expect(rig.logs('warn')).toEqual([])
  })

  it.each([
    ['a picture copy fails', { failCopy: ['covers/album1.png'] }],
    ['the album artist is not among the artists', { albumArtist: 'Nobody' }],
  ])('stores the song without metadata when %s', async (_what, opts) => {
    addFiles(rig.host, { '/m/x.mp3': 1 })
    const found = candidate(1)
    if ('albumArtist' in opts) found.album.artistName = opts.albumArtist as string
    const l = lookups({ music: () => found, ...opts })
    await rig.scan('/m', l)
    expect(await only()).toMatchObject({ songName: 'x', artistNames: '未知', hasMetadata: false })
    expect(await rig.albums.queryAlbums(1)).toEqual([])
    expect(rig.logs('warn').filter((m) => m.startsWith('metadata err：'))).toHaveLength(1)
  })

  it('runs one song at a time per run, in the order they were found', async () => {
    const files = Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`/m/${i}.mp3`, 1]))
    addFiles(rig.host, files)
    let inFlight = 0
    let most = 0
    const order: string[] = []
    const audioInfo = {
      async info(name: string) {
        most = Math.max(most, ++inFlight)
        order.push(name)
        await new Promise((r) => setTimeout(r, 2))
        inFlight--
        return stated(name)
      },
    }
    await rig.scan('/m', { audioInfo })
    expect(most).toBe(1)
    expect(order).toEqual(['0', '1', '2', '3', '4', '5'])
    expect(await rig.storedAudios()).toHaveLength(6)
  })

  it('writes songs that gathered behind a slow write in parts of at most 500', async () => {
    const count = 1800
    addFiles(
      rig.host,
      Object.fromEntries(Array.from({ length: count }, (_, i) => [`/m/${i}.mp3`, 1])),
    )
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const sizes: number[] = []
    const write = rig.audios.addAudiosWhenAbsent.bind(rig.audios)
    vi.spyOn(rig.audios, 'addAudiosWhenAbsent').mockImplementation(async (songs) => {
      sizes.push(songs.length)
      // The first write is slow: songs gather behind it while it runs.
      if (sizes.length === 1) await held
      return write(songs)
    })
    let looked = 0
    const audioInfo = {
      // Enrichment stops once a write's worth of songs waits behind the held write, so the
      // write is let go at the 500th song, by when the first write's songs and a full
      // batch behind it were looked up.
      async info(name: string) {
        if (++looked === 500) release()
        return stated(name)
      },
    }
    await rig.scan('/m', { audioInfo })
    expect(Math.max(...sizes)).toBeLessThanOrEqual(500)
    expect(sizes.reduce((a, b) => a + b, 0)).toBe(count)
    expect(await rig.storedAudios()).toHaveLength(count)
    expect(rig.sync.scrapeStatus.todoCnt).toBe(0)
  })
})
