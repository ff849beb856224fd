// How a run's writes overlap: the next songs' albums and artists go to their databases
// while a write of songs runs, and no song is written before its album.
import { describe, expect, it, vi } from 'vitest'
import type { AlbumRecord, ArtistRecord, AudioRecord } from '../../src/models/records'
import type { Config } from '../../src/models/config'
import { UNREACHABLE_LOOKUPS } from '../../src/services/scan'
import { ScrapeService } from '../../src/services/scan/scrape-service'
import { newAudioRecord } from '../../src/services/scan/audio-record'

const album = (n: number) => ({ id: `al${n}`, albumId: `al${n}` }) as AlbumRecord
const artist = (n: number) => ({ id: `ar${n}`, artistId: `ar${n}` }) as ArtistRecord
const songs = (from: number, n: number) =>
  Array.from({ length: n }, (_, i) =>
    newAudioRecord({
      id: `local:${from + i}`,
      uid: 'guest',
      fileName: `${from + i}`,
      fileExt: 'mp3',
      path: '/m',
      size: 1,
      fileId: `${from + i}`,
      audioFrom: 'LOCAL_FILE_SYSTEM',
      tag: 'local',
    }),
  )

/** Repositories that journal each write; the first write of songs waits for `release`. */
function rig() {
  const journal: string[] = []
  let release!: () => void
  const held = new Promise<void>((r) => (release = r))
  let songWrites = 0
  const service = new ScrapeService({
    lookups: UNREACHABLE_LOOKUPS,
    syncStore: {
      taskCntIncrement: () => undefined,
      taskCntDecrement: () => undefined,
      taskGroupCntIncrement: () => undefined,
      taskGroupCntDecrement: () => undefined,
    },
    configStore: { config: {} as Config },
    audios: {
      queryAudioById: async () => undefined,
      existingAudioIds: async () => new Set(),
      async addAudiosWhenAbsent(audios: AudioRecord[]) {
        const n = ++songWrites
        journal.push(`songs ${n} of ${[...new Set(audios.map((a) => a.albumId))].join(',')}`)
        if (n === 1) await held
        journal.push(`songs ${n} stored`)
        return []
      },
    },
    albums: {
      async addAlbumsWhenAbsent(albums: AlbumRecord[]) {
        if (albums.length > 0) journal.push(`albums ${albums.map((a) => a.albumId).join(',')}`)
        return []
      },
    },
    artists: { addArtistsWhenAbsent: async () => [] },
  })
  return { journal, release, service }
}

describe('the writes of a run', () => {
  it("store the next songs' albums beside a write of songs, before those songs", async () => {
    const { journal, release, service } = rig()
    const enrich = async (n: number, from: number) => {
      await service.saveArtists([artist(n)])
      await service.saveAlbum(album(n))
      for (const s of songs(from, 200)) await service.saveAudio(s, album(n), [artist(n)])
    }
    // 200 songs of album 1 start a write; album 2's songs gather while it is held.
    await enrich(1, 0)
    await enrich(2, 200)
    await vi.waitFor(() => expect(journal).toContain('albums al2'))
    expect(journal).toEqual(['albums al1', 'songs 1 of al1', 'albums al2'])
    release()
    await service.flush()
    expect(journal).toEqual([
      'albums al1',
      'songs 1 of al1',
      'albums al2',
      'songs 1 stored',
      'songs 2 of al2',
      'songs 2 stored',
    ])
  })
})
