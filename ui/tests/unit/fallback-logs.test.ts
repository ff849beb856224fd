// Fallbacks that keep the page going (a default cover, a skipped row, the list as shown)
// still say in the log what went wrong, with the error's own text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import mitt from 'mitt'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { coverAddress, resolveCover, setRemoteCoverFetcher } from '../../src/services/cover-cache'
import { applyMerge, reloader, serialBatches } from '../../src/services/live-list'
import { FavoriteController } from '../../src/services/favorites'
import { FavoriteRepository, LibraryDatabase, type DocChange } from '../../src/services/db'
import type { BusEvents } from '../../src/bus'
import type { FavoriteRecord } from '../../src/models/records'
import { DEFAULT_COVER_URL } from '../../src/models/constants'

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})
afterEach(() => {
  setBridge(null)
  setRemoteCoverFetcher(null)
})

const warnings = () =>
  host
    .callsOf('plugin:log|log')
    .filter((c) => c.args.level === 'warn')
    .map((c) => `${c.args.location} ${c.args.message}`)

const aborted = () => new DOMException('The transaction was aborted.', 'AbortError')
const created = (id: string): DocChange => ({
  id,
  doc: { id, rev: '1-a', deleted: false, created: true },
})

describe('a fallback leaves a Warn line with the error text', () => {
  it.each([
    [
      'a cover download that fails shows the default cover',
      async () => {
        setRemoteCoverFetcher(() => Promise.reject(aborted()))
        expect(await resolveCover('covers/x.jpg')).toBe(DEFAULT_COVER_URL)
      },
      'cover-cache.ts 读取封面失败，改用默认封面：AbortError: The transaction was aborted.',
    ],
    [
      'a cover address that fails shows the default cover',
      async () => {
        const url = () => Promise.reject(new Error('服务器无响应'))
        expect(await coverAddress('covers/y.jpg', url)).toBe(DEFAULT_COVER_URL)
      },
      'cover-cache.ts 获取封面地址失败，改用默认封面：服务器无响应',
    ],
    [
      'an unreadable changed row is skipped, the rest applied',
      async () => {
        const list = [{ id: 'a' }]
        await applyMerge(list, [created('b'), created('c')], async (id) => {
          if (id === 'b') throw aborted()
          return { id }
        })
        expect(list.map((d) => d.id)).toEqual(['c', 'a'])
      },
      'live-list 读取变更的记录 b 失败，本次跳过：AbortError: The transaction was aborted.',
    ],
    [
      'a failing batch does not hold up the next',
      async () => {
        const seen: number[] = []
        const run = serialBatches(async (batch) => {
          if (batch.length === 1) throw new TypeError('list is frozen')
          seen.push(batch.length)
        })
        await run([created('x')])
        await run([created('y'), created('z')])
        expect(seen).toEqual([2])
      },
      'live-list 应用列表变更失败：TypeError: list is frozen',
    ],
    [
      'a failed reload keeps the list shown',
      async () => {
        let shown = ['kept']
        await reloader(
          () => Promise.reject(aborted()),
          (items: string[]) => (shown = items),
        )()
        expect(shown).toEqual(['kept'])
      },
      'live-list 重新读取列表失败，保留当前列表：AbortError: The transaction was aborted.',
    ],
  ])('%s', async (_name, run, line) => {
    await run()
    expect(warnings()).toEqual([line])
  })

  it('a playlist change that cannot be read keeps the sidebar lists', async () => {
    const lib = new LibraryDatabase()
    await lib.open(`fallback${Date.now()}`)
    try {
      const repo = new FavoriteRepository(lib)
      let reads = 0
      const store = { favorites: [] as FavoriteRecord[] }
      const controller = new FavoriteController(
        store,
        // The repository, but every read after the first fails.
        Object.assign(Object.create(repo) as FavoriteRepository, {
          queryFavorites: () => (++reads > 1 ? Promise.reject(aborted()) : repo.queryFavorites()),
        }),
        Date.now,
        lib,
        mitt<BusEvents>(),
      )
      await controller.start()
      await controller.create('晚安', 'guest')
      expect(store.favorites).toHaveLength(1)
      await vi.waitFor(() =>
        expect(warnings()).toContain(
          'favorites 重新读取歌单失败：AbortError: The transaction was aborted.',
        ),
      )
      expect(store.favorites).toHaveLength(1)
      controller.stop()
    } finally {
      await lib.close()
    }
  })
})
