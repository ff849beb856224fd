// The columns a song row can show, and the column sets of the views that list songs.

export type SongColumnKind =
  /** Position on the album (`indexAlbum`). */
  | 'index'
  /** Song name; may carry the rank, the source tags and the favourite tag. */
  | 'name'
  /** Play count after a small play icon, the count as tooltip. */
  | 'playCount'
  | 'album'
  | 'artists'
  | 'duration'

export interface SongColumn {
  kind: SongColumnKind
  /** Any CSS width: "30%", "50px". */
  width: string
  /** Show the full text as tooltip. */
  tooltip?: boolean
  /** Album: a link to the album page (only for songs with an `albumId`); artists: one link per artist. */
  link?: boolean
  /** Name: one `Tag` per source tag after the name. */
  tags?: boolean
  /** Name: the orange "收藏" tag after the source tags when the song is a favourite. */
  topPickTag?: boolean
  /** Name: the row's rank ("1. ") in italics before the name; 1 to 3 bold red. */
  rank?: boolean
}

/** Songs, recently added and favourites. */
export const LIBRARY_COLUMNS: readonly SongColumn[] = [
  { kind: 'name', width: '30%', tooltip: true, tags: true },
  { kind: 'album', width: '30%', link: true },
  { kind: 'artists', width: '30%', link: true },
  { kind: 'duration', width: '10%' },
]

/** All songs: the favourite tag as well. */
export const AUDIO_COLUMNS: readonly SongColumn[] = [
  { kind: 'name', width: '30%', tooltip: true, tags: true, topPickTag: true },
  ...LIBRARY_COLUMNS.slice(1),
]

export const TRENDING_COLUMNS: readonly SongColumn[] = [
  { kind: 'name', width: '30%', tooltip: true, tags: true, rank: true },
  { kind: 'playCount', width: '10%' },
  { kind: 'album', width: '20%', link: true },
  { kind: 'artists', width: '30%', link: true },
  { kind: 'duration', width: '50px' },
]

/** Album page: no cover (pass `:cover="false"`). */
export const ALBUM_DETAIL_COLUMNS: readonly SongColumn[] = [
  { kind: 'index', width: '5%' },
  { kind: 'name', width: '30%' },
  { kind: 'album', width: '30%' },
  { kind: 'artists', width: '25%', link: true },
  { kind: 'duration', width: '10%' },
]

export const ARTIST_SONGS_COLUMNS: readonly SongColumn[] = [
  { kind: 'name', width: '30%' },
  { kind: 'album', width: '30%', link: true },
  { kind: 'artists', width: '30%' },
  { kind: 'duration', width: '10%' },
]

export const PLAYLIST_COLUMNS: readonly SongColumn[] = [
  { kind: 'name', width: '30%' },
  { kind: 'album', width: '30%' },
  { kind: 'artists', width: '20%' },
  { kind: 'duration', width: '10%' },
]

export const SEARCH_SONG_COLUMNS: readonly SongColumn[] = [
  { kind: 'name', width: '30%', tooltip: true },
  { kind: 'artists', width: '30%', tooltip: true },
  { kind: 'album', width: '30%', tooltip: true },
  { kind: 'duration', width: '10%', tooltip: true },
]
