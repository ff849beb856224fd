// The product server's metadata catalogue: its own lookup, and taking in metadata found at
// QQ Music (with the pictures it lacks). Calls go through the server's client; answers of
// another shape fail the call, which fails that song's enrichment, never its storing.
import { similarity } from '../../utils'
import { answerBytes, hostFetch, pick, type HostFetch } from './outside-http'
import { imageExtension } from './image-bytes'
import { MATCH_THRESHOLD } from './qq-music'
import type {
  CandidateAlbum,
  CandidateArtist,
  MetadataCandidate,
  MetadataService,
  ReportAlbumAnswer,
  ReportArtistAnswer,
  ReportAudioAnswer,
} from './types'

/** What this service needs of the product server's client: a POST answered with `data`. */
export interface MelodyPoster {
  post<T = unknown>(path: string, params: Record<string, unknown>): Promise<T>
}

const PICTURE_TIMEOUT_MS = 30_000

function str(v: unknown, what: string): string {
  if (typeof v === 'string') return v
  if (typeof v === 'number' && Number.isFinite(v)) return String(v)
  throw new TypeError(`${what} is not a text`)
}

function optStr(v: unknown): string {
  return typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : ''
}

function optNum(v: unknown): number {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v
  return typeof n === 'number' && Number.isFinite(n) ? n : 0
}

function bool(v: unknown, what: string): boolean {
  if (typeof v !== 'boolean') throw new TypeError(`${what} is not a boolean`)
  return v
}

/** A server candidate in our shape, or null when it lacks what a song record needs. */
export function serverCandidate(c: unknown): MetadataCandidate | null {
  try {
    const album = pick(c, 'album')
    const artists = pick(c, 'artists')
    if (!album || typeof album !== 'object' || !Array.isArray(artists)) return null
    const a: CandidateAlbum = {
      albumId: str(pick(album, 'albumId'), 'albumId'),
      albumName: str(pick(album, 'albumName'), 'albumName'),
      albumImg: optStr(pick(album, 'albumImg')),
      albumRelease: optStr(pick(album, 'albumRelease')),
      artistId: optStr(pick(album, 'artistId')),
      artistName: optStr(pick(album, 'artistName')),
    }
    const list: CandidateArtist[] = artists.map((x) => ({
      artistName: str(pick(x, 'artistName'), 'artistName'),
      artistId: str(pick(x, 'artistId'), 'artistId'),
      artistImg: optStr(pick(x, 'artistImg')),
    }))
    return {
      songId: str(pick(c, 'songId'), 'songId'),
      songName: str(pick(c, 'songName'), 'songName'),
      album: a,
      artists: list,
      duration: optNum(pick(c, 'duration')),
      indexAlbum: optNum(pick(c, 'indexAlbum')),
      extId: optStr(pick(c, 'extId')),
      ...(pick(c, 'metadataFrom') !== undefined
        ? { metadataFrom: optNum(pick(c, 'metadataFrom')) }
        : {}),
    }
  } catch {
    return null
  }
}

export class MelodyMetadataService implements MetadataService {
  private readonly fetch: HostFetch

  constructor(
    private readonly melody: MelodyPoster,
    options: { fetch?: HostFetch } = {},
  ) {
    this.fetch = options.fetch ?? hostFetch
  }

  async fetchAudioMetadata(songName: string, artist: string | null) {
    const list = await this.melody.post('/metadata/fa', {
      song_name: songName,
      artist_name: artist,
    })
    if (!Array.isArray(list)) return null
    for (const item of list) {
      const c = serverCandidate(item)
      if (c && (await similarity(songName, c.songName)) >= MATCH_THRESHOLD) return c
    }
    return null
  }

  async prepareReportArtist(artistName: string, extId: string): Promise<ReportArtistAnswer> {
    const d = await this.melody.post('/metadata/prat', { artist_name: artistName, ext_id: extId })
    return {
      exist: bool(pick(d, 'exist'), 'exist'),
      url: optStr(pick(d, 'url')),
      key: str(pick(d, 'key'), 'key'),
      artistId: str(pick(d, 'artistId'), 'artistId'),
    }
  }

  async prepareReportAlbum(
    extId: string,
    albumName: string,
    albumRelease: string,
    artistId: string,
    artistName: string,
  ): Promise<ReportAlbumAnswer> {
    const d = await this.melody.post('/metadata/pram', {
      ext_id: extId,
      album_name: albumName,
      album_release: albumRelease,
      artist_id: artistId,
      artist_name: artistName,
    })
    return {
      exist: bool(pick(d, 'exist'), 'exist'),
      url: optStr(pick(d, 'url')),
      albumId: str(pick(d, 'albumId'), 'albumId'),
      key: str(pick(d, 'key'), 'key'),
    }
  }

  async prepareReportAudio(
    songName: string,
    albumId: string,
    albumName: string,
    albumImg: string,
    albumRelease: string,
    indexAlbum: number,
    artistIds: string,
    artistNames: string,
    duration: number,
    extId: string,
  ): Promise<ReportAudioAnswer> {
    const d = await this.melody.post('/metadata/prao', {
      song_name: songName,
      album_id: albumId,
      album_name: albumName,
      album_img: albumImg,
      album_release: albumRelease,
      index_album: indexAlbum,
      artist_names: artistNames,
      artist_ids: artistIds,
      duration,
      ext_id: extId,
    })
    return { songId: str(pick(d, 'songId'), 'songId') }
  }

  /**
   * Copies a picture to the server's upload address. A download answering an error status,
   * an empty body or bytes that are not a picture uploads nothing and the report goes on; a
   * request that fails outright fails the report.
   */
  async transformImage(uploadUrl: string, pictureUrl: string): Promise<void> {
    if (!pictureUrl || !uploadUrl) return
    const res = await this.fetch({ url: pictureUrl, method: 'GET', timeoutMs: PICTURE_TIMEOUT_MS })
    if (!(res.status >= 200 && res.status < 300)) return
    const bytes = answerBytes(res)
    if (bytes.length === 0 || !imageExtension(bytes)) return
    const put = await this.fetch({
      url: uploadUrl,
      method: 'PUT',
      headers: [['Content-Type', 'image/png']],
      bodyBytes: bytes,
      timeoutMs: PICTURE_TIMEOUT_MS,
    })
    if (!(put.status >= 200 && put.status < 300)) throw new Error(`upload status ${put.status}`)
  }
}
