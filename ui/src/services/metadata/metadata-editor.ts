// Attaches metadata the user picked by hand (a QQ Music search result) to a song: reported
// to the product's server as enrichment reports it, then stored on the song.
import type { AudioRecord } from '../../models/records'
import { formatDuration } from '../../utils'
import {
  albumRepository,
  artistRepository,
  audioRepository,
  type AlbumRepository,
  type ArtistRepository,
  type AudioRepository,
} from '../db'
import type { MetadataApplier } from './editor'
import { candidateRecords, reportCandidate } from './report'
import type { MetadataCandidate, MetadataService } from './types'

export interface MetadataEditorDeps {
  metadata: MetadataService
  /** The account whose records are written. */
  accountId: () => string
  audios?: Pick<AudioRepository, 'updateAudio'>
  albums?: Pick<AlbumRepository, 'addAlbumsWhenAbsent'>
  artists?: Pick<ArtistRepository, 'addArtistsWhenAbsent'>
  now?: () => number
}

export class MetadataEditor implements MetadataApplier {
  constructor(private readonly deps: MetadataEditorDeps) {}

  async apply(candidate: MetadataCandidate, song: AudioRecord): Promise<AudioRecord> {
    const { metadata, accountId } = this.deps
    await reportCandidate(metadata, candidate)
    const c = (this.deps.now ?? Date.now)()
    const { album, artists } = candidateRecords(candidate, accountId(), c)
    await (this.deps.artists ?? artistRepository).addArtistsWhenAbsent(artists)
    await (this.deps.albums ?? albumRepository).addAlbumsWhenAbsent([album])
    // hasMetadata and extId stay as they were.
    const changes = {
      songId: candidate.songId,
      songName: candidate.songName,
      albumId: album.albumId,
      albumName: album.albumName,
      albumImg: album.albumImg,
      indexAlbum: candidate.indexAlbum,
      artistNames: artists.map((a) => a.artistName).join(','),
      artistIds: artists.map((a) => a.artistId).join(','),
      duration: candidate.duration,
      durationFmt: formatDuration(candidate.duration),
      updateTime: c,
    }
    await (this.deps.audios ?? audioRepository).updateAudio({ id: song.id, ...changes })
    return { ...song, ...changes }
  }
}
