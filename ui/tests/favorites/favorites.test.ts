import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { reactive } from 'vue'
import mitt from 'mitt'
import { bus, type BusEvents } from '../../src/bus'
import { AudioRepository, FavoriteRepository, LibraryDatabase } from '../../src/services/db'
import {
  FavoriteController,
  INVALID_PLAYLIST_NAME,
  PLAYLIST_NAME_RULE,
  addAudioToFavorite,
  playFavorite,
  reorderFavoriteAudios,
  type FavoriteStorage,
} from '../../src/services/favorites'
import { useFavoriteStore } from '../../src/stores/favorite'
import { EMPTY_AUDIO } from '../../src/models/config'
import type { AudioRecord, FavoriteRecord } from '../../src/models/records'

let seq = 0
/** fake-indexeddb lives for the whole file: every case takes its own account. */
const freshAccount = () => `fav${Date.now().toString(36)}${seq++}`

function song(n: number, extra: Partial<AudioRecord> = {}): AudioRecord {
  return {
    ...EMPTY_AUDIO,
    tags: ['local'],
    id: `local:song${n}`,
    uid: 'guest',
    songName: `歌曲${n}`,
    audioFrom: 'LOCAL_FILE_SYSTEM',
    createTime: n,
    updateTime: n,
    ...extra,
  }
}

const open: LibraryDatabase[] = []
afterEach(async () => {
  vi.restoreAllMocks()
  for (const lib of open.splice(0)) await lib.close()
})

async function setup(account = freshAccount()) {
  const lib = new LibraryDatabase()
  await lib.open(account)
  open.push(lib)
  const events = mitt<BusEvents>()
  setActivePinia(createPinia())
  const store = useFavoriteStore()
  const repo = new FavoriteRepository(lib)
  let now = 1_000
  const clock = () => (now += 1000)
  const controller = new FavoriteController(store, repo, clock, lib, events)
  return { lib, account, events, store, repo, controller }
}

const names = (lists: FavoriteRecord[]) => lists.map((l) => l.favoriteName)

describe('playlist name rule', () => {
  it.each([
    ['13 letters', 'abcdefghijklm', true],
    ['13 Chinese characters, one each', '一二三四五六七八九十一二三', true],
    ['one character', 'a', true],
    ['a full stop inside', 'v1.0-mix_夜', true],
    ['empty', '', false],
    ['14 letters', 'abcdefghijklmn', false],
    ['14 Chinese characters', '一二三四五六七八九十一二三四', false],
    ['a leading full stop', '.hidden', false],
    ['a space', 'a b', false],
    ['an ideographic space', 'a\u3000b', false],
    ['a tab', 'a\tb', false],
    ['a trailing line break', 'ab\n', false],
    ['a slash', 'a/b', false],
    ['a backslash', 'a\\b', false],
    ['a colon', 'a:b', false],
    ['an asterisk', 'a*b', false],
    ['a question mark', 'a?b', false],
    ['a double quote', 'a"b', false],
    ['a less-than', 'a<b', false],
    ['a greater-than', 'a>b', false],
    ['a vertical bar', 'a|b', false],
    ['an at sign', 'a@b', false],
    ['a number sign', 'a#b', false],
  ])('%s: %j → %s', (_what, name, ok) => {
    expect(PLAYLIST_NAME_RULE.test(name)).toBe(ok)
  })
})

describe('playlist changes against the library database', () => {
  it('create stores a fresh record and puts the newer first; a refused name stores nothing', async () => {
    const { account, store, repo, controller } = await setup()
    const first = await controller.create('早晨', account)
    const second = await controller.create('夜晚', account)
    expect(names(store.favorites)).toEqual(['夜晚', '早晨'])
    expect(names(await repo.queryFavorites())).toEqual(['夜晚', '早晨'])

    expect(first.favoriteId).toMatch(/^[0-9a-f]{32}$/)
    expect(first.favoriteId).not.toBe(second.favoriteId)
    expect(await repo.queryFavoriteById(first.id)).toEqual({
      id: `u${account}:${first.favoriteId}`,
      uid: account,
      favoriteId: first.favoriteId,
      favoriteName: '早晨',
      cover: 'images/default_cover.png',
      order: 2000,
      audios: [],
      createTime: 2000,
      updateTime: 2000,
    })

    await expect(controller.create('a/b', account)).rejects.toBe(INVALID_PLAYLIST_NAME)
    await expect(controller.rename(first, '.x')).rejects.toBe(INVALID_PLAYLIST_NAME)
    expect(names(await repo.queryFavorites())).toEqual(['夜晚', '早晨'])
  })

  it('rename changes only the name and updateTime', async () => {
    const { account, store, repo, controller } = await setup()
    const list = await controller.create('旧名', account)
    await addAudioToFavorite(list, song(1), repo, 2500)
    const before = (await repo.queryFavoriteById(list.id))!

    await controller.rename(before, '新名')
    const after = (await repo.queryFavoriteById(list.id))!
    expect(after).toEqual({ ...before, favoriteName: '新名', updateTime: after.updateTime })
    expect(after.updateTime).toBeGreaterThan(before.updateTime)
    expect(names(store.favorites)).toEqual(['新名'])
  })

  it('reorder gives n−1…0 in the shown order, one updateTime, and the order survives a restart', async () => {
    const { lib, account, store, controller } = await setup()
    for (const name of ['甲', '乙', '丙', '丁']) await controller.create(name, account)
    expect(names(store.favorites)).toEqual(['丁', '丙', '乙', '甲'])

    const [d, c, b, a] = store.favorites
    await controller.reorder([b, d, a, c])
    expect(store.favorites.map((l) => [l.favoriteName, l.order])).toEqual([
      ['乙', 3],
      ['丁', 2],
      ['甲', 1],
      ['丙', 0],
    ])
    expect(new Set(store.favorites.map((l) => l.updateTime)).size).toBe(1)

    await lib.close()
    const reopened = new LibraryDatabase()
    await reopened.open(account)
    open.push(reopened)
    const stored = await new FavoriteRepository(reopened).queryFavorites()
    expect(names(stored)).toEqual(['乙', '丁', '甲', '丙'])
    // The names and songs are not part of a reorder.
    expect(stored.every((l) => l.audios.length === 0)).toBe(true)
  })

  it('remove drops the list from the store and the database', async () => {
    const { account, store, repo, controller } = await setup()
    const keep = await controller.create('留下', account)
    const gone = await controller.create('删掉', account)
    await controller.remove(gone)
    expect(names(store.favorites)).toEqual(['留下'])
    expect(await repo.queryFavoriteById(gone.id)).toBeUndefined()
    expect(await repo.queryFavoriteById(keep.id)).toBeDefined()
  })

  it('adding songs appends plain copies; reordering songs keeps every other field', async () => {
    const { account, repo, controller } = await setup()
    const list = await controller.create('歌单', account)
    const shown = reactive(song(1))
    const once = await addAudioToFavorite(list, shown, repo, 7000)
    const twice = (await addAudioToFavorite(once!, song(2), repo, 8000))!
    shown.songName = '改了名'

    const stored = (await repo.queryFavoriteById(list.id))!
    expect(stored.audios.map((s) => [s.id, s.songName])).toEqual([
      ['local:song1', '歌曲1'],
      ['local:song2', '歌曲2'],
    ])
    expect(stored.updateTime).toBe(8000)

    await reorderFavoriteAudios(twice, [...twice.audios].reverse(), repo, 9000)
    const reordered = (await repo.queryFavoriteById(list.id))!
    expect(reordered).toEqual({
      ...stored,
      audios: [stored.audios[1], stored.audios[0]],
      updateTime: 9000,
    })
  })

  it('playing a list hands its songs, in order, to the player', async () => {
    const played: string[][] = []
    const list = { audios: [song(2), song(1)] } as FavoriteRecord
    await playFavorite(list, { playAudios: async (s) => void played.push(s.map((x) => x.id)) })
    expect(played).toEqual([['local:song2', 'local:song1']])
  })
})

describe('favoriteStore follows the collection', () => {
  it('is refilled from change-feed batches, and from the new database after "dbChange"', async () => {
    // The library announces "dbChange" on the page's bus, so the controller listens there.
    const { lib, account, store, repo } = await setup()
    const controller = new FavoriteController(store, repo, Date.now, lib, bus)
    const old = await controller.create('本地', account)
    await controller.start()
    expect(names(store.favorites)).toEqual(['本地'])

    // Writes that did not go through the controller, as replication makes them.
    const synced = { ...old, id: `u${account}:x`, favoriteId: 'x', favoriteName: '同步来的' }
    await repo.addFavorite({ ...synced, order: old.order + 1 })
    await vi.waitFor(() => expect(names(store.favorites)).toEqual(['同步来的', '本地']))
    await repo.modifyFavorite({ ...synced, order: 0 })
    await vi.waitFor(() => expect(names(store.favorites)).toEqual(['本地', '同步来的']))

    const other = freshAccount()
    await lib.switch(other)
    await vi.waitFor(() => expect(store.favorites).toEqual([]))
    const otherRepo = new FavoriteRepository(lib)
    await otherRepo.addFavorite({
      ...synced,
      id: `u${other}:y`,
      uid: other,
      favoriteName: '新账户',
    })
    await vi.waitFor(() => expect(names(store.favorites)).toEqual(['新账户']))

    controller.stop()
    await otherRepo.removeFavorite({ id: `u${other}:y` })
    await new Promise((r) => setTimeout(r, 50))
    expect(names(store.favorites)).toEqual(['新账户'])
  })

  it('a reload that started before a change does not overwrite it', async () => {
    const { account, store, repo } = await setup()
    let release!: () => void
    const slow: FavoriteStorage = {
      ...bind(repo),
      queryFavorites: async () => {
        const lists = await repo.queryFavorites()
        await new Promise<void>((r) => (release = r))
        return lists
      },
    }
    const controller = new FavoriteController(store, slow)
    const reload = controller.reload()
    await vi.waitFor(() => expect(release).toBeDefined())
    await controller.create('新建', account)
    release()
    await reload
    expect(names(store.favorites)).toEqual(['新建'])
  })

  it.each([
    ['create', 'addFavorite', (c: FavoriteController, l: FavoriteRecord) => c.create('新', l.uid)],
    ['rename', 'updateFavorite', (c: FavoriteController, l: FavoriteRecord) => c.rename(l, '新')],
    ['remove', 'removeFavorite', (c: FavoriteController, l: FavoriteRecord) => c.remove(l)],
    [
      'reorder',
      'batchModifyFavorite',
      (c: FavoriteController, l: FavoriteRecord, all: FavoriteRecord[]) =>
        c.reorder([...all].reverse()),
    ],
  ] as const)('a failed %s leaves the store as it was', async (_op, method, run) => {
    const { account, store, repo, controller } = await setup()
    await controller.create('一', account)
    await controller.create('二', account)
    const shown = JSON.parse(JSON.stringify(store.favorites)) as FavoriteRecord[]
    const failing = new FavoriteController(store, {
      ...bind(repo),
      [method]: () => Promise.reject('storage failed'),
    })
    await expect(run(failing, store.favorites[1], store.favorites)).rejects.toBe('storage failed')
    expect(store.favorites).toEqual(shown)
  })
})

/** The repository's operations as plain functions, so single ones can be swapped. */
function bind(repo: FavoriteRepository): FavoriteStorage {
  return {
    queryFavorites: () => repo.queryFavorites(),
    queryFavoriteById: (id) => repo.queryFavoriteById(id),
    addFavorite: (l) => repo.addFavorite(l),
    modifyFavorite: (l) => repo.modifyFavorite(l),
    updateFavorite: (id, change) => repo.updateFavorite(id, change),
    removeFavorite: (l) => repo.removeFavorite(l),
    batchModifyFavorite: (l) => repo.batchModifyFavorite(l),
  }
}

describe('favourite mark', () => {
  async function library() {
    const { lib } = await setup()
    const audios = new AudioRepository(lib)
    for (const n of [1, 2]) await audios.addAudio(song(n))
    return audios
  }

  it('marks with the time, lists the latest mark first, and a second toggle unmarks', async () => {
    const audios = await library()
    const now = vi.spyOn(Date, 'now')
    const one = song(1)
    const two = song(2)
    now.mockReturnValue(50_000)
    await audios.modifyTopPick(one)
    now.mockReturnValue(60_000)
    await audios.modifyTopPick(two)
    expect(two.topPick).toBe(60_000)
    expect((await audios.queryTopPicks()).map((s) => [s.id, s.topPick])).toEqual([
      [two.id, 60_000],
      [one.id, 50_000],
    ])
    await audios.modifyTopPick(two)
    expect(two.topPick).toBe(-1)
    expect((await audios.queryAudioById(two.id))?.topPick).toBe(-1)
    expect((await audios.queryTopPicks()).map((s) => s.id)).toEqual([one.id])
  })

  it('ignores a record that is not in the library', async () => {
    const audios = await library()
    const empty = { ...EMPTY_AUDIO, tags: [] }
    await audios.modifyTopPick(empty)
    expect(empty.topPick).toBe(-1)
    expect(await audios.queryAudioById(EMPTY_AUDIO.id)).toBeUndefined()
    expect(await audios.queryTopPicks()).toEqual([])
  })

  it('keeps a play counted while the mark was being set', async () => {
    const audios = await library()
    const db = audios['col'].db
    const get = db.get.bind(db)
    vi.spyOn(db, 'get').mockImplementationOnce((async (id: string) => {
      const found = await get(id)
      await audios.audioPlayCountIncrement(id)
      return found
    }) as typeof db.get)
    await audios.modifyTopPick(song(1))
    const stored = await audios.queryAudioById(song(1).id)
    expect(stored?.playCount).toBe(1)
    expect(stored?.topPick).toBeGreaterThan(0)
  })
})
