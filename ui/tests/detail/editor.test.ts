import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { EMPTY_AUDIO } from '../../src/models/config'
import { MiB } from '../../src/models/constants'
import type { AudioRecord } from '../../src/models/records'
import {
  applyCandidate,
  candidateArtists,
  sizeText,
  type MetadataApplier,
  type MetadataCandidate,
} from '../../src/services/metadata/editor'
import { usePlaylistStore } from '../../src/stores/playlist'

const song = (n: number, extra: Partial<AudioRecord> = {}): AudioRecord => ({
  ...EMPTY_AUDIO,
  tags: ['local'],
  id: `local:${n}`,
  songName: `file ${n}`,
  ...extra,
})

const candidate: MetadataCandidate = {
  songId: 's1',
  songName: '晴天',
  album: {
    albumId: 'al1',
    albumName: '叶惠美',
    albumImg: 'http://pic/al1.jpg',
    albumRelease: '2003-07-31',
    artistId: 'ar1',
    artistName: '周杰伦',
  },
  artists: [
    { artistId: 'ar1', artistName: '周杰伦', artistImg: '' },
    { artistId: 'ar2', artistName: '费玉清', artistImg: '' },
  ],
  duration: 269,
  indexAlbum: 3,
  extId: 'qq1',
  metadataFrom: 0,
}

/** Applies like the real editor would: the song takes the candidate's names. */
class RecordingEditor implements MetadataApplier {
  seen: [MetadataCandidate, AudioRecord][] = []
  async apply(c: MetadataCandidate, s: AudioRecord): Promise<AudioRecord> {
    this.seen.push([c, s])
    // Scribbles on its arguments: the view's copies must not change with them.
    c.songName = 'scribbled'
    s.songName = 'scribbled'
    return { ...s, songName: '晴天', albumId: 'al1', albumName: '叶惠美', indexAlbum: 3 }
  }
}

describe('size line', () => {
  it.each([
    [0, ' MB'],
    [undefined, ' MB'],
    [null, ' MB'],
    [MiB - 1, '0 MB'],
    [MiB, '1 MB'],
    [5.99 * MiB, '5 MB'],
    [3 * 1024 * MiB, '3072 MB'],
  ])('%s bytes → "%s"', (size, text) => {
    expect(sizeText(size)).toBe(text)
  })
})

it('candidate artists are joined with ","', () => {
  expect(candidateArtists(candidate)).toBe('周杰伦,费玉清')
  expect(candidateArtists({ ...candidate, artists: [] })).toBe('')
})

describe('applying a candidate', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('replaces the queue entry with the same id and the playing song', async () => {
    const queue = usePlaylistStore()
    queue.sequence = [song(1), song(2), song(3)]
    queue.playing = song(2)
    const editor = new RecordingEditor()
    const shown = song(2)

    const updated = await applyCandidate(candidate, shown, queue, editor)

    expect(updated.songName).toBe('晴天')
    expect(queue.sequence.map((s) => [s.id, s.songName])).toEqual([
      ['local:1', 'file 1'],
      ['local:2', '晴天'],
      ['local:3', 'file 3'],
    ])
    expect(queue.playing.songName).toBe('晴天')
    expect(queue.playing.albumId).toBe('al1')
    // The editor worked on copies.
    expect(shown.songName).toBe('file 2')
    expect(candidate.songName).toBe('晴天')
    expect(editor.seen[0][1].id).toBe('local:2')
  })

  it('leaves a queue without the song, and another playing song, alone', async () => {
    const queue = usePlaylistStore()
    queue.sequence = [song(1), song(3)]
    queue.playing = song(1)
    const before = JSON.stringify(queue.$state)

    await applyCandidate(candidate, song(2), queue, new RecordingEditor())

    expect(JSON.stringify(queue.$state)).toBe(before)
  })

  it('a failed apply changes nothing and reaches the caller', async () => {
    const queue = usePlaylistStore()
    queue.sequence = [song(2)]
    queue.playing = song(2)
    const failing: MetadataApplier = { apply: () => Promise.reject('report failed') }

    await expect(applyCandidate(candidate, song(2), queue, failing)).rejects.toBe('report failed')
    expect(queue.sequence[0].songName).toBe('file 2')
    expect(queue.playing.songName).toBe('file 2')
  })
})
