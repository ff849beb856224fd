// A song names its artists twice, as parallel comma-separated lists of ids and names.

export interface ArtistSegment {
  name: string
  /** Present when the name can be linked to its artist page. */
  artistId?: string
}

/**
 * One segment per artist: the n-th name linked to the n-th id when both lists are
 * present; otherwise the names as one plain segment. A name without a matching id
 * (lists of unequal length) stays plain rather than being dropped.
 */
export function artistSegments(
  artistIds?: string | null,
  artistNames?: string | null,
): ArtistSegment[] {
  if (!artistNames) return []
  if (!artistIds) return [{ name: artistNames }]
  const ids = artistIds.split(',')
  return artistNames.split(',').map((name, i) => (ids[i] ? { name, artistId: ids[i] } : { name }))
}
