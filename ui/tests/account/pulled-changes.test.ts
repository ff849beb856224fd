// Changes pulled from another installation reach what the page shows: the playing song
// and the playlists, without a reload. Two library databases stand for two installations,
// replicated as the sync replicator does it.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import {
  AudioRepository,
  FavoriteRepository,
  LibraryDatabase,
  type CollectionKey,
} from '../../src/services/db'
import { PouchDB } from '../../src/services/db/pouch'
import { FavoriteController, watchFavoriteChanges } from '../../src/services/favorites'
import { followPlayingSong } from '../../src/services/sync'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord, FavoriteRecord } from '../../src/models/records'

let seq = 0
const fresh = () => `pull${Date.now().toString(36)}${seq++}`
const cleanups: (() => unknown)[] = []
afterEach(async () => {
  for (const c of cleanups.splice(0).reverse()) await c()
})

async function installation(account = fresh()) {
  const lib = new LibraryDatabase()
  await lib.open(account)
  cleanups.push(() => lib.close())
  return { lib, audios: new AudioRepository(lib), favorites: new FavoriteRepository(lib) }
}

/** What the replicator does for one collection: everything new on `from` lands on `to`. */
async function pull(from: LibraryDatabase, to: LibraryDatabase, key: CollectionKey) {
  await PouchDB.replicate(from.collection(key).db, to.collection(key).db)
}

function song(n: number, extra: Partial<AudioRecord> = {}): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['aliyun'],
    id: `uacct:song${n}`,
    uid: 'acct',
    songName: `歌曲${n}`,
    audioFrom: 'ALIYUN_DRIVE',
    ...extra,
  }
}

describe('the playing song follows pulled changes', () => {
  it('takes the pulled fields, ignores other songs, and survives an account switch', async () => {
    const here = await installation()
    const there = await installation()
    for (const inst of [here, there]) await inst.audios.addAudio(song(1))
    await there.audios.addAudio(song(2))
    await pull(there.lib, here.lib, 'audios')

    const store = reactive({ playing: song(1) })
    const held = store.playing
    const stop = followPlayingSong(store, { audios: here.audios, lib: here.lib })
    cleanups.push(stop)

    await there.audios.modifyTopPick({ id: song(1).id })
    await there.audios.updateAudio({ id: song(1).id, songName: '别处改的名' })
    await pull(there.lib, here.lib, 'audios')
    await vi.waitFor(() => expect(store.playing.songName).toBe('别处改的名'))
    expect(store.playing.topPick).toBeGreaterThan(0)
    // Changed in place: whoever holds the record sees the new mark.
    expect(held.topPick).toBe(store.playing.topPick)

    // Another song's change leaves the playing record alone; so does a deletion.
    await vi.waitFor(() => expect(store.playing.topPick).toBeGreaterThan(0))
    const read = vi.spyOn(here.audios, 'queryAudioById')
    await there.audios.updateAudio({ id: song(2).id, songName: '别的歌' })
    await there.audios.removeAudio(song(1))
    await pull(there.lib, here.lib, 'audios')
    const check = new AudioRepository(here.lib)
    await vi.waitFor(async () =>
      expect(await check.queryAudioById(song(2).id)).toMatchObject({ songName: '别的歌' }),
    )
    expect(read).not.toHaveBeenCalled()
    expect(store.playing.songName).toBe('别处改的名')

    // After a switch the new account's database is followed.
    const other = fresh()
    await here.lib.switch(other)
    const next = new AudioRepository(here.lib)
    await next.addAudio(song(3))
    store.playing = song(3)
    await next.updateAudio({ id: song(3).id, albumName: '新专辑' })
    await vi.waitFor(() => expect(store.playing.albumName).toBe('新专辑'))
  })
})

describe('playlists follow pulled changes', () => {
  const list = (extra: Partial<FavoriteRecord> = {}): FavoriteRecord => ({
    id: 'uacct:list',
    uid: 'acct',
    favoriteId: 'list',
    favoriteName: '歌单',
    cover: 'images/default_cover.png',
    order: 1,
    audios: [],
    createTime: 1,
    updateTime: 1,
    ...extra,
  })

  it('the sidebar and an open playlist show a pulled rename and a pulled song', async () => {
    const here = await installation()
    const there = await installation()
    await there.favorites.addFavorite(list())
    await pull(there.lib, here.lib, 'favorites')

    const sidebar = reactive({ favorites: [] as FavoriteRecord[] })
    const controller = new FavoriteController(sidebar, here.favorites, Date.now, here.lib)
    await controller.start()
    cleanups.push(() => controller.stop())
    // The open playlist page reads its list again on every change of the collection.
    const open = { shown: null as FavoriteRecord | null }
    const reload = async () =>
      (open.shown = (await here.favorites.queryFavoriteById(list().id)) ?? null)
    await reload()
    cleanups.push(watchFavoriteChanges(() => void reload(), here.lib))

    await there.favorites.updateFavorite(list().id, (s) => ({
      favoriteName: '改名了',
      audios: [...s.audios, song(9)],
    }))
    await pull(there.lib, here.lib, 'favorites')
    await vi.waitFor(() => expect(sidebar.favorites.map((f) => f.favoriteName)).toEqual(['改名了']))
    await vi.waitFor(() => expect(open.shown?.audios.map((a) => a.id)).toEqual([song(9).id]))
  })
})
