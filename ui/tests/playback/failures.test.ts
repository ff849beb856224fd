// What the user and the log see when an action fails where nobody awaits it: an engine
// event handler, a native menu's action, a settings write behind a watcher.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { toast } from '../../src/services/toast'
import { showQueueContextMenu } from '../../src/components/player/queue-context-menu'
import { reportUncaughtErrors } from '../../src/error-reporting'
import type { FakeHost } from '../../src/host/fake'
import type { FavoriteRecord } from '../../src/models/records'
import { flush, rig, song, songs } from './fixtures'

vi.mock('../../src/services/toast', () => ({ toast: vi.fn() }))

afterEach(() => vi.mocked(toast).mockClear())

const logLines = (host: FakeHost) =>
  host.callsOf('plugin:log|log').map((c) => c.args as { level: string; message: string })

const shown = () =>
  vi.mocked(toast).mock.calls.map(([opts]) => (opts as { message: string }).message)

describe('failures where nobody awaits the action', () => {
  it('a failing status after a song ended in single loop is shown and logged', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0, mode: 'SINGLE_LOOP' })
    r.host.answer('status', () => {
      throw new DOMException('The engine went away', 'InvalidStateError')
    })
    r.host.emit('onended', 'onended')
    await vi.waitFor(() => expect(r.toasts).toHaveLength(1))
    expect(r.toasts[0]).toBe('播放下一首失败：InvalidStateError: The engine went away')
    expect(logLines(r.host)).toContainEqual(
      expect.objectContaining({ level: 'warn', message: r.toasts[0] }),
    )
  })

  it('a queue menu action that fails ends in a message and a log line, and the menu carries ids', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0 })
    r.host.answer('plugin:menu|popup', 'remove')
    const list: FavoriteRecord = {
      id: 'uacct:f1',
      uid: 'acct',
      favoriteId: 'f1',
      favoriteName: '歌单',
      cover: '',
      order: 0,
      audios: [],
      createTime: 1,
      updateTime: 1,
    }
    await showQueueContextMenu(
      song(1),
      1,
      {
        playWithAudio: async () => undefined,
        removeAudio: () => Promise.reject(new Error('数据库已关闭')),
        emptyPlaylist: async () => undefined,
      },
      { queryFavorites: async () => [list], updateFavorite: async () => undefined },
    )
    expect(shown()).toEqual(['播放列表操作失败：数据库已关闭'])
    expect(logLines(r.host)).toContainEqual({
      level: 'warn',
      message: '播放列表操作失败：数据库已关闭',
      location: 'queue-context-menu.ts',
    })
    // Ids the host answers with name the item, not its position.
    const ids: string[] = []
    const walk = (items: { id: string; items?: unknown[] }[]) =>
      items.forEach((i) => (ids.push(i.id), walk((i.items ?? []) as never)))
    walk(r.host.callsOf('plugin:menu|popup')[0].args.items as never)
    expect(ids).toEqual(['play', 'addTo', 'uacct:f1', 'remove', 'empty'])
  })

  it('a settings write the queue watcher starts and that fails is logged', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0 })
    // The rig's settings are a plain object; make its writer fail from now on.
    ;(r.playlist as unknown as { settings: { set: () => Promise<void> } }).settings.set = () =>
      Promise.reject(new Error('存储文件只读'))
    r.playlist.changePlayMode()
    await flush()
    await vi.waitFor(() =>
      expect(logLines(r.host).map((l) => l.message)).toContain('保存播放设置失败：存储文件只读'),
    )
  })
})

describe('uncaught errors', () => {
  it('an unhandled rejection and an uncaught exception reach the host log with their text', async () => {
    const r = await rig()
    const target = new EventTarget()
    reportUncaughtErrors(target as never)
    const rejected = Object.assign(new Event('unhandledrejection'), {
      reason: new DOMException('Quota exceeded', 'QuotaExceededError'),
    })
    const thrown = Object.assign(new Event('error'), { error: new TypeError('x is undefined') })
    target.dispatchEvent(rejected)
    target.dispatchEvent(thrown)
    await flush()
    expect(logLines(r.host).map((l) => [l.level, l.message])).toEqual([
      ['error', '未处理的异步错误：QuotaExceededError: Quota exceeded'],
      ['error', '未捕获的错误：TypeError: x is undefined'],
    ])
  })
})
