// Metadata found at QQ Music is handed to the product's server, which keeps its own copy
// with its own ids and stored pictures; enrichment and the editor both report this way.
import type { AlbumRecord, ArtistRecord } from '../../models/records'
import { accountRecordId } from '../../utils'
import type { MetadataCandidate, MetadataService } from './types'

/**
 * Reports the artists, then the album under its album artist, then the song, uploading the
 * pictures the server lacks; the candidate takes over the ids and picture keys answered.
 */
export async function reportCandidate(
  metadata: MetadataService,
  candidate: MetadataCandidate,
): Promise<void> {
  for (const artist of candidate.artists) {
    const answer = await metadata.prepareReportArtist(artist.artistName, artist.artistId)
    if (!answer.exist) await metadata.transformImage(answer.url, artist.artistImg)
    artist.artistImg = answer.key
    artist.artistId = answer.artistId
  }
  const album = candidate.album
  const albumArtist = candidate.artists.find((a) => a.artistName === album.artistName)
  if (!albumArtist) throw `album artist ${album.artistName} is not among the song's artists`
  const answer = await metadata.prepareReportAlbum(
    album.albumId,
    album.albumName,
    album.albumRelease,
    albumArtist.artistId,
    albumArtist.artistName,
  )
  if (!answer.exist) await metadata.transformImage(answer.url, album.albumImg)
  album.albumId = answer.albumId
  album.albumImg = answer.key
  album.artistId = albumArtist.artistId
  album.artistName = albumArtist.artistName
  const { songId } = await metadata.prepareReportAudio(
    candidate.songName,
    album.albumId,
    album.albumName,
    album.albumImg,
    album.albumRelease,
    candidate.indexAlbum,
    candidate.artists.map((a) => a.artistId).join(','),
    candidate.artists.map((a) => a.artistName).join(','),
    candidate.duration,
    candidate.extId,
  )
  candidate.songId = songId
}

/** The album and artist records of a candidate for an account, made at time `c`. */
export function candidateRecords(
  candidate: MetadataCandidate,
  uid: string,
  c: number,
): { album: AlbumRecord; artists: ArtistRecord[] } {
  const artists = candidate.artists.map<ArtistRecord>((a) => ({
    id: accountRecordId(uid, a.artistId),
    uid,
    artistId: a.artistId,
    artistName: a.artistName,
    artistImg: a.artistImg,
    createTime: c,
    updateTime: c,
  }))
  const a = candidate.album
  const album: AlbumRecord = {
    id: accountRecordId(uid, a.albumId),
    uid,
    albumId: a.albumId,
    albumName: a.albumName,
    albumImg: a.albumImg,
    artistName: a.artistName,
    artistId: a.artistId,
    albumRelease: a.albumRelease,
    createTime: c,
    updateTime: c,
  }
  return { album, artists }
}
