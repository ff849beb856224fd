import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { DEFAULT_CONFIG, EMPTY_AUDIO, type Config } from '../../src/models/config'
import type { AudioRecord, FavoriteRecord } from '../../src/models/records'
import { ConfigService } from '../../src/services/config'
import { libraryDatabase, type CollectionKey } from '../../src/services/db'
import { nextTick } from 'vue'
import {
  installPlayback,
  usePlayerController,
  usePlaylistController,
} from '../../src/services/playback'
import { usePlayerStore } from '../../src/stores/player'
import { accountService } from '../../src/services/account'
import { useConfigStore } from '../../src/stores/config'
import { provideStoresToServices } from '../../src/store-wiring'
import { useFavoriteStore } from '../../src/stores/favorite'
import { usePlaylistStore } from '../../src/stores/playlist'

const STORE = '/home/user/.local/share/orvalin/.config'
const KEYS: CollectionKey[] = ['audios', 'albums', 'artists', 'favorites', 'playlist']

let seq = 0
let host: FakeHost

function song(n: number): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['local'],
    id: `local:${n}`,
    uid: 'guest',
    songName: `Song ${n}`,
    fileId: String(n),
    audioFrom: 'LOCAL_FILE_SYSTEM',
    createTime: n,
    updateTime: n,
  }
}

function favorite(n: number): FavoriteRecord {
  return {
    id: `uguest:f${n}`,
    uid: 'guest',
    favoriteId: `f${n}`,
    favoriteName: `list ${n}`,
    cover: 'images/default_cover.png',
    order: n,
    audios: [song(n)],
    createTime: n,
    updateTime: n,
  }
}

const seeded: Record<CollectionKey, { _id: string; [k: string]: unknown }[]> = {
  audios: [1, 2, 3].map((n) => ({ ...song(n), _id: `local:${n}` })),
  albums: [{ _id: 'uguest:a1', albumName: 'A', updateTime: 1 }],
  artists: [{ _id: 'uguest:r1', artistName: 'R', updateTime: 1 }],
  favorites: [{ ...favorite(1), _id: 'uguest:f1' }],
  playlist: [1, 2].map((n) => ({ ...song(n), _id: `local:${n}` })),
}

/** A guest page as start-up leaves it, with a library, a queue, playlists and own settings. */
async function startedPage() {
  host = new FakeHost()
  setBridge(host)
  host.store(STORE).set('ver', 0)
  const user: Record<string, unknown> = {
    theme: 'LIGHT',
    clientId: 'installation-1',
    'audio.source.localSource': '/home/user/Music',
    'cache.limit': 9,
    'player.playMode': 'SHUFFLE',
    'service.melody.baseUrl': 'https://melody.invalid/melody',
    'ai.apiKey': 'k-1',
    'old.key': 'left by an older layout',
  }
  for (const [k, v] of Object.entries(user)) host.store(STORE).set(k, v)
  const doc = await new ConfigService([], STORE).init()

  await libraryDatabase.open(`wipe${seq++}`)
  for (const key of KEYS) await libraryDatabase.collection(key).db.bulkDocs(seeded[key])

  const pinia = createPinia()
  setActivePinia(pinia)
  useConfigStore().config = doc
  await installPlayback(provideStoresToServices(pinia))
  useFavoriteStore().favorites = [favorite(1)]
  return { queue: usePlaylistStore() }
}

/** Ids the collection's change history still knows, deletion markers included. */
async function known(key: CollectionKey): Promise<string[]> {
  const { results } = await libraryDatabase.collection(key).db.changes({ since: 0 })
  return results.map((c) => c.id).filter((id) => !id.startsWith('_design/'))
}

describe('clearing the local data', () => {
  beforeEach(async () => {
    await libraryDatabase.close()
  })

  it('purges the five collections, empties the lists and restores the defaults, though the player reset fails', async () => {
    const { queue } = await startedPage()
    expect(queue.sequence.map((s) => s.id)).toEqual(['local:2', 'local:1'])
    queue.playing = song(2)
    host.answer('reset', () => {
      throw { play_status: 'ERR', msg: '未找到可用的音频设备' }
    })

    await accountService.emptyData()

    for (const key of KEYS) {
      // Purged, not deleted: no deletion marker is left for replication to carry.
      expect(await known(key), key).toEqual([])
    }
    expect(useFavoriteStore().favorites).toEqual([])
    expect(queue.sequence).toEqual([])
    expect(queue.playing.id).toBe('-1')

    const config = useConfigStore().config
    for (const [key, value] of Object.entries(DEFAULT_CONFIG)) {
      expect(config[key], key).toEqual(value)
    }
    expect(config.clientId).not.toBe('installation-1')

    const warnings = host.callsOf('plugin:log|log').map((c) => c.args.message)
    expect(warnings.some((m) => String(m).startsWith('重置播放器失败：'))).toBe(true)
  })

  it('the playing bar takes the reset volume, mute and play mode at once', async () => {
    await startedPage()
    const player = usePlayerController()
    await player.changeVolume(30)
    await player.mute()
    expect(usePlayerStore()).toMatchObject({ volume: 30, isMute: true })
    expect(usePlaylistStore().playMode).toBe('SHUFFLE')

    await accountService.emptyData()
    await nextTick()
    expect(usePlayerStore()).toMatchObject({ volume: 100, isMute: false })
    expect(usePlaylistStore().playMode).toBe('LIST_LOOP')
    // And the next song starts at that volume.
    await player.playWithAudio(song(1))
    expect(host.callsOf('play_with_file').at(-1)?.args.playWithFile).toMatchObject({ volume: 1 })
  })

  it('the store file agrees with memory: user keys gone, deployment values kept', async () => {
    await startedPage()
    await accountService.emptyData()
    await usePlaylistController().flush()

    const file = host.store(STORE)
    expect(file.get('theme')).toBe('DARK')
    expect(file.get('cache.limit')).toBe(5)
    expect(file.get('player.playMode')).toBe('LIST_LOOP')
    expect(file.get('clientId')).toBe(DEFAULT_CONFIG.clientId)
    expect(file.has('audio.source.localSource')).toBe(false)
    expect(file.has('old.key')).toBe(false)

    const config = useConfigStore().config as Config
    expect(config['old.key'] ?? null).toBeNull()
    expect(config['service.melody.baseUrl']).toBe('https://melody.invalid/melody')
    expect(file.get('service.melody.baseUrl')).toBe('https://melody.invalid/melody')
    expect(config['ai.apiKey']).toBe('k-1')
    expect(host.secrets.get('ai.apiKey')).toBe(JSON.stringify('k-1'))
  })

  it('later settings changes still land: the new document is not the frozen defaults', async () => {
    await startedPage()
    await accountService.emptyData()
    const store = useConfigStore()
    await store.updateConfig('cache.limit', 12)
    expect(store.config['cache.limit']).toBe(12)
    expect(host.store(STORE).get('cache.limit')).toBe(12)
    expect(DEFAULT_CONFIG['cache.limit']).toBe(5)
  })
})
