// The lookups that turn a bare file name into song, album and artist metadata. The
// enrichment queue depends only on these shapes; the clients behind them are swappable.

export interface CandidateAlbum {
  albumId: string
  albumName: string
  albumImg: string
  albumRelease: string
  artistId: string
  artistName: string
}

export interface CandidateArtist {
  artistName: string
  artistId: string
  artistImg: string
}

/** One song's metadata as a lookup returns it. */
export interface MetadataCandidate {
  songId: string
  songName: string
  album: CandidateAlbum
  artists: CandidateArtist[]
  /** Seconds. */
  duration: number
  indexAlbum: number
  extId: string
  /** 0 when found at the music service ("other"), 1 for the product's own ("self"). */
  metadataFrom?: number
}

/** The language model's split of a file name. */
export interface AudioInfo {
  songName: string
  /** The artist the file name states. */
  artist: string | null
  /** The artist the model guessed when the name gives none. */
  inferredArtist: string | null
  isInferred: boolean
}

export interface AudioInfoService {
  /** Splits a file name (without extension); fails with "data not found". */
  info(fileName: string): Promise<AudioInfo>
}

export interface ReportArtistAnswer {
  exist: boolean
  /** Where to upload the picture when the server has none yet. */
  url: string
  /** Object key the picture is (or will be) stored under. */
  key: string
  artistId: string
}

export interface ReportAlbumAnswer {
  exist: boolean
  url: string
  albumId: string
  key: string
}

export interface ReportAudioAnswer {
  songId: string
}

/** The product server's metadata: its own lookup, and taking in metadata found elsewhere. */
export interface MetadataService {
  /** The first server candidate whose title matches `songName` closely enough, or nothing. */
  fetchAudioMetadata(
    songName: string,
    artist: string | null,
  ): Promise<MetadataCandidate | null | undefined>
  prepareReportArtist(artistName: string, extId: string): Promise<ReportArtistAnswer>
  prepareReportAlbum(
    extId: string,
    albumName: string,
    albumRelease: string,
    artistId: string,
    artistName: string,
  ): Promise<ReportAlbumAnswer>
  prepareReportAudio(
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
  ): Promise<ReportAudioAnswer>
  /** Copies the picture at `pictureUrl` to the upload address `uploadUrl`. */
  transformImage(uploadUrl: string, pictureUrl: string): Promise<void>
}

/** The online music service. */
export interface ScrapeClient {
  /** The first search result whose title matches `songName` closely enough; fails otherwise. */
  scraping(songName: string, artist: string | null): Promise<MetadataCandidate>
}
