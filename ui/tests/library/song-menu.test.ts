import { beforeEach, describe, expect, it } from 'vitest'
import type { MenuItem } from '../../src/host'
import {
  removeSongFromLibrary,
  showSongContextMenu,
  songMenuEntries,
  type SongMenuDeps,
} from '../../src/components/song/song-context-menu'
import { artistSegments } from '../../src/components/song/artist-links'
import {
  AudioRepository,
  FavoriteRepository,
  LibraryDatabase,
  PlayListRepository,
} from '../../src/services/db'
import { addAudioToFavorite } from '../../src/services/favorites'
import type { AudioRecord, FavoriteRecord } from '../../src/models/records'
import { rig, song, type Rig } from '../playback/fixtures'

describe('artist links', () => {
  it.each([
    [
      'a,b',
      'X,Y',
      [
        { name: 'X', artistId: 'a' },
        { name: 'Y', artistId: 'b' },
      ],
    ],
    ['a', 'X', [{ name: 'X', artistId: 'a' }]],
    [undefined, 'X,Y', [{ name: 'X,Y' }]],
    ['', 'X,Y', [{ name: 'X,Y' }]],
    ['a,b', '', []],
    ['a,b', undefined, []],
    // Unequal lists: a name without an id stays, unlinked.
    ['a', 'X,Y', [{ name: 'X', artistId: 'a' }, { name: 'Y' }]],
  ])('ids %j, names %j', (artistIds, artistNames, expected) => {
    expect(artistSegments(artistIds, artistNames)).toEqual(expected)
  })
})

let seq = 0
async function library() {
  const lib = new LibraryDatabase()
  await lib.open(`menu${Date.now().toString(36)}${seq++}`)
  return {
    lib,
    audios: new AudioRepository(lib),
    favorites: new FavoriteRepository(lib),
    storedQueue: new PlayListRepository(lib),
  }
}

const playlist = (id: string, audios: AudioRecord[]): FavoriteRecord => ({
  id,
  uid: 'acct',
  favoriteId: id,
  favoriteName: `歌单 ${id}`,
  cover: '',
  order: id === 'p1' ? 2 : 1,
  audios,
  createTime: 1,
  updateTime: 1,
})

describe('song context menu', () => {
  let r: Rig
  let lib: Awaited<ReturnType<typeof library>>
  let deps: SongMenuDeps
  let opened: string[]
  const queue = [song(1), song(2), song(3)]

  beforeEach(async () => {
    r = await rig({ queue, playingIndex: 1 })
    lib = await library()
    opened = []
    for (const s of queue) await lib.audios.addAudio(s)
    await lib.storedQueue.addAudios(queue)
    await lib.favorites.addFavorite(playlist('p1', [song(2)]))
    await lib.favorites.addFavorite(playlist('p2', [song(3)]))
    deps = {
      player: r.player,
      playingId: () => r.playlistStore.playing.id,
      audios: lib.audios,
      favorites: lib.favorites,
      addToFavorite: async (list, s) => void (await addAudioToFavorite(list, s, lib.favorites)),
      storedQueue: lib.storedQueue,
      queue: r.playlist,
      openEditor: (id) => void opened.push(id),
    }
  })

  const byId = (entries: MenuItem[], id: string) => entries.find((e) => e.id === id)!

  it('has the items in order; "下一首播放" is off for the playing song; "添加到" is off for playlists holding it', async () => {
    const playing = await songMenuEntries(song(2), deps)
    expect(playing.map((e) => [e.id, e.text, e.enabled ?? true])).toEqual([
      ['play', '播放', true],
      ['nextPlay', '下一首播放', false],
      ['addToPlaylist', '加入播放列表', true],
      ['remove', '删除', true],
      ['addTo', '添加到', true],
      ['addToTopPick', '收藏', true],
      ['edit', '编辑', true],
    ])
    const sub = byId(playing, 'addTo').items as MenuItem[]
    expect(sub.map((e) => [e.id, e.text, e.enabled])).toEqual([
      ['p1', '歌单 p1', false],
      ['p2', '歌单 p2', true],
    ])
    const other = await songMenuEntries(song(3), deps)
    expect(byId(other, 'nextPlay').enabled).toBe(true)
    expect(byId(other, 'addTo').items!.map((e) => (e as MenuItem).enabled)).toEqual([true, false])
  })

  it('"收藏" reads the favourites when the menu opens and toggles the mark', async () => {
    await lib.audios.modifyTopPick(song(3))
    expect(byId(await songMenuEntries(song(3), deps), 'addToTopPick').text).toBe('取消收藏')
    const entries = await songMenuEntries(song(1), deps)
    await byId(entries, 'addToTopPick').action!()
    expect((await lib.audios.queryAudioById(song(1).id))?.topPick).not.toBe(-1)
    expect(byId(await songMenuEntries(song(1), deps), 'addToTopPick').text).toBe('取消收藏')
  })

  it('the host answers with an item id and that item runs: a playlist id appends the song', async () => {
    let given: unknown
    r.host.answer('plugin:menu|popup', (args: Record<string, unknown>) => {
      given = args.items
      return 'p2'
    })
    const before = Date.now()
    await showSongContextMenu(song(1), deps)
    expect((given as { id: string }[]).map((i) => i.id)).toEqual([
      'play',
      'nextPlay',
      'addToPlaylist',
      'remove',
      'addTo',
      'addToTopPick',
      'edit',
    ])
    const p2 = await lib.favorites.queryFavoriteById('p2')
    expect(p2?.audios.map((a) => a.id)).toEqual([song(3).id, song(1).id])
    expect(p2?.updateTime).toBeGreaterThanOrEqual(before)

    r.host.answer('plugin:menu|popup', 'edit')
    await showSongContextMenu(song(1), deps)
    expect(opened).toEqual([song(1).id])
  })

  it('queue items: "下一首播放" puts the song after the playing one, "加入播放列表" at the end', async () => {
    const s9 = song(9)
    await byId(await songMenuEntries(s9, deps), 'addToPlaylist').action!()
    await byId(await songMenuEntries(song(3), deps), 'nextPlay').action!()
    expect(r.playlistStore.sequence.map((s) => s.id)).toEqual(
      [song(1), song(2), song(3), s9].map((s) => s.id),
    )
    const s8 = song(8)
    await byId(await songMenuEntries(s8, deps), 'nextPlay').action!()
    expect(r.playlistStore.sequence.map((s) => s.id)).toEqual(
      [song(1), song(2), s8, song(3), s9].map((s) => s.id),
    )
  })

  describe('removing a song from the library', () => {
    it('deletes the song and its stored queue entry and takes only its entry out of the queue', async () => {
      await removeSongFromLibrary(song(3), deps)
      expect(await lib.audios.queryAudioById(song(3).id)).toBeUndefined()
      expect((await lib.storedQueue.queryPlaylist()).map((s) => s.id).sort()).toEqual(
        [song(1).id, song(2).id].sort(),
      )
      expect(r.playlistStore.sequence.map((s) => s.id)).toEqual([song(1).id, song(2).id])
      // Playlists keep their own copy.
      expect((await lib.favorites.queryFavoriteById('p2'))?.audios.map((a) => a.id)).toEqual([
        song(3).id,
      ])
    })

    it('leaves the queue unchanged for a song that is not in it', async () => {
      const outside = song(7)
      await lib.audios.addAudio(outside)
      const before = [...r.playlistStore.sequence]
      await removeSongFromLibrary(outside, deps)
      expect(await lib.audios.queryAudioById(outside.id)).toBeUndefined()
      expect(r.playlistStore.sequence).toEqual(before)
      expect(await lib.storedQueue.queryPlaylist()).toHaveLength(3)
    })
  })
})
