import { beforeEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import {
  MelodyMetadataService,
  type MelodyPoster,
} from '../../src/services/metadata/metadata-service'
import {
  objectCoverFetcher,
  resolveCover,
  setRemoteCoverFetcher,
} from '../../src/services/cover-cache'
import { md5Hex } from '../../src/utils'
import { fakeFetch } from './fake-fetch'

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]
const bytesReply = (bytes: number[], status = 200) => ({ status, bytes })

/** The server's client, answering `data` per path and keeping what it was sent. */
function melody(answers: Record<string, unknown>) {
  const sent: [string, Record<string, unknown>][] = []
  const poster: MelodyPoster = {
    async post<T>(path: string, params: Record<string, unknown>) {
      sent.push([path, params])
      const a = answers[path]
      if (a instanceof Error) throw a
      return a as T
    },
  }
  return { poster, sent }
}

const serverSong = (songName: string, extra: Record<string, unknown> = {}) => ({
  songId: `s-${songName}`,
  songName,
  album: {
    albumId: 'a1',
    albumName: 'Album',
    albumImg: 'k/a1',
    albumRelease: '2001',
    artistId: 'r1',
    artistName: 'R',
  },
  artists: [{ artistName: 'R', artistId: 'r1', artistImg: 'k/r1' }],
  duration: 200,
  indexAlbum: 2,
  extId: 'q1',
  metadataFrom: 1,
  ...extra,
})

describe('MetadataService', () => {
  it('returns the first server candidate whose title is close enough', async () => {
    const { poster, sent } = melody({
      '/metadata/fa': [
        serverSong('Rainy Day'),
        { songName: 'Sunny Day' },
        serverSong('Sunny Days'),
        serverSong('Sunny Day'),
      ],
    })
    const c = await new MelodyMetadataService(poster).fetchAudioMetadata('Sunny Day', '周杰伦')
    expect(c?.songId).toBe('s-Sunny Days')
    expect(sent).toEqual([['/metadata/fa', { song_name: 'Sunny Day', artist_name: '周杰伦' }]])
  })

  it.each([
    ['nothing close', [serverSong('七里香')]],
    ['not a list', { list: [] }],
    ['null', null],
  ])('finds nothing in %s', async (_, answer) => {
    const { poster } = melody({ '/metadata/fa': answer })
    expect(await new MelodyMetadataService(poster).fetchAudioMetadata('晴天', null)).toBeNull()
  })

  it('sends each report with the server parameter names', async () => {
    const { poster, sent } = melody({
      '/metadata/prat': { exist: false, url: 'http://up/a', key: 'k/a', artistId: 'A1' },
      '/metadata/pram': { exist: true, url: '', albumId: 'AL1', key: 'k/al' },
      '/metadata/prao': { songId: 'S1' },
    })
    const s = new MelodyMetadataService(poster)
    expect(await s.prepareReportArtist('周杰伦', 'qa')).toEqual({
      exist: false,
      url: 'http://up/a',
      key: 'k/a',
      artistId: 'A1',
    })
    expect(await s.prepareReportAlbum('qal', '叶惠美', '2003', 'A1', '周杰伦')).toEqual({
      exist: true,
      url: '',
      albumId: 'AL1',
      key: 'k/al',
    })
    expect(
      await s.prepareReportAudio(
        '晴天',
        'AL1',
        '叶惠美',
        'k/al',
        '2003',
        3,
        'A1,A2',
        '周杰伦,Lara',
        269,
        'q1',
      ),
    ).toEqual({ songId: 'S1' })
    expect(sent).toEqual([
      ['/metadata/prat', { artist_name: '周杰伦', ext_id: 'qa' }],
      [
        '/metadata/pram',
        {
          ext_id: 'qal',
          album_name: '叶惠美',
          album_release: '2003',
          artist_id: 'A1',
          artist_name: '周杰伦',
        },
      ],
      [
        '/metadata/prao',
        {
          song_name: '晴天',
          album_id: 'AL1',
          album_name: '叶惠美',
          album_img: 'k/al',
          album_release: '2003',
          index_album: 3,
          artist_names: '周杰伦,Lara',
          artist_ids: 'A1,A2',
          duration: 269,
          ext_id: 'q1',
        },
      ],
    ])
  })

  it.each([
    ['exist not a boolean', { exist: 'no', url: 'u', key: 'k', artistId: 'a' }],
    ['no key', { exist: true, url: 'u', artistId: 'a' }],
    ['an HTML text', '<html>502</html>'],
  ])('refuses a report answer with %s', async (_, answer) => {
    const { poster } = melody({ '/metadata/prat': answer })
    await expect(
      new MelodyMetadataService(poster).prepareReportArtist('x', 'y'),
    ).rejects.toBeInstanceOf(TypeError)
  })

  describe('transformImage', () => {
    it('copies picture bytes to the upload address as image/png', async () => {
      const { fetch, requests } = fakeFetch(bytesReply(PNG), { status: 200, raw: '' })
      await new MelodyMetadataService(melody({}).poster, { fetch }).transformImage(
        'http://up/x?sig=s',
        'http://pic/a.jpg',
      )
      expect(requests.map((r) => [r.method, r.url])).toEqual([
        ['GET', 'http://pic/a.jpg'],
        ['PUT', 'http://up/x?sig=s'],
      ])
      expect(requests[1].headers).toEqual([['Content-Type', 'image/png']])
      expect([...requests[1].bodyBytes!]).toEqual(PNG)
    })

    it.each([
      ['an error status', bytesReply(PNG, 404)],
      ['an empty body', bytesReply([])],
      ['an HTML page', { status: 200, raw: '<html>not here</html>' }],
    ])('uploads nothing after %s', async (_, reply) => {
      const { fetch, requests } = fakeFetch(reply)
      await new MelodyMetadataService(melody({}).poster, { fetch }).transformImage(
        'http://up/x',
        'http://pic/a',
      )
      expect(requests).toHaveLength(1)
    })

    it('fails when the download fails outright or the upload is refused', async () => {
      const down = fakeFetch(new Error('connection refused'))
      await expect(
        new MelodyMetadataService(melody({}).poster, down).transformImage(
          'http://up/x',
          'http://pic/a',
        ),
      ).rejects.toThrow('connection refused')
      const refused = fakeFetch(bytesReply(PNG), { status: 403, raw: 'denied' })
      await expect(
        new MelodyMetadataService(melody({}).poster, refused).transformImage(
          'http://up/x',
          'http://pic/a',
        ),
      ).rejects.toThrow('upload status 403')
    })
  })
})

describe('covers from the product server', () => {
  let host: FakeHost
  beforeEach(() => {
    host = new FakeHost()
    setBridge(host)
  })

  it('downloads a key once into the cover folder under a name of its own', async () => {
    const key = '../../../.bashrc'
    const urls: string[] = []
    const { fetch, requests } = fakeFetch(bytesReply(PNG))
    setRemoteCoverFetcher(
      objectCoverFetcher(async (k) => {
        urls.push(k)
        return 'http://oss/obj?token=t'
      }, fetch),
    )
    const file = `/home/user/.local/share/orvalin/caches/covers/${md5Hex(key)}.png`
    expect(await resolveCover(key)).toBe(`asset://localhost/${encodeURIComponent(file)}`)
    expect([...atob(host.files.get(file)!)].map((c) => c.charCodeAt(0))).toEqual(PNG)
    expect(await resolveCover(key)).toBe(`asset://localhost/${encodeURIComponent(file)}`)
    expect(urls).toEqual([key])
    expect(requests).toHaveLength(1)
    setRemoteCoverFetcher(null)
  })

  it('shows the default cover for bytes that are not a picture, and keeps nothing', async () => {
    const { fetch } = fakeFetch({ status: 200, raw: '<html>expired</html>' })
    setRemoteCoverFetcher(objectCoverFetcher(async () => 'http://oss/obj', fetch))
    expect(await resolveCover('covers/x')).toBe('/assets/images/default_cover.png')
    expect([...host.files.keys()].filter((p) => p.includes('/covers/'))).toEqual([])
    setRemoteCoverFetcher(null)
  })
})
