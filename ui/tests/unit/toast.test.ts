import { describe, expect, it, vi } from 'vitest'
import type { App } from 'vue'
import type { ElMessage } from 'element-plus'
import { lazyToast } from '../../src/services/toast'

/** A stand-in for the library's message service: what it was asked to show, in order. */
function service() {
  const shown: unknown[] = []
  const message = Object.assign((params: unknown) => void shown.push(params), {
    install: vi.fn(),
  }) as unknown as typeof ElMessage
  return { ElMessage: message, shown }
}

describe('lazyToast', () => {
  it('loads at the first message and shows, in order, what was asked before it arrived', async () => {
    const s = service()
    const loader = vi.fn(async () => s)
    const { toast } = lazyToast(loader)
    expect(loader).not.toHaveBeenCalled()

    toast({ message: '保存失败', type: 'error', grouping: true })
    toast.success('歌单创建成功')
    toast.warning({ message: '连接信息无效', grouping: true })
    toast('普通')
    expect(s.shown).toEqual([])
    await vi.waitFor(() => expect(s.shown).toHaveLength(4))
    expect(s.shown).toEqual([
      { message: '保存失败', type: 'error', grouping: true },
      { message: '歌单创建成功', type: 'success' },
      { message: '连接信息无效', type: 'warning', grouping: true },
      '普通',
    ])

    // Loaded: shown at once, without another load.
    toast.error('播放失败')
    expect(s.shown.at(-1)).toEqual({ message: '播放失败', type: 'error' })
    expect(loader).toHaveBeenCalledTimes(1)
  })

  it('a failed load keeps the waiting messages for the next one, which loads again', async () => {
    const s = service()
    const failed = Promise.reject(new Error('chunk missing'))
    const loader = vi
      .fn<() => Promise<typeof s>>()
      .mockReturnValueOnce(failed)
      .mockResolvedValueOnce(s)
    const { toast } = lazyToast(loader)
    toast.info('第一条')
    // The toast's own handler was attached first, so it has run once this one has.
    await failed.catch(() => undefined)
    toast.info('第二条')
    await vi.waitFor(() => expect(s.shown).toHaveLength(2))
    expect(s.shown).toEqual([
      { message: '第一条', type: 'info' },
      { message: '第二条', type: 'info' },
    ])
  })

  it('the application, bound before or after the load, gives its context once', async () => {
    for (const bindFirst of [true, false]) {
      const s = service()
      const lazy = lazyToast(async () => s)
      const app = { use: vi.fn() } as unknown as App
      if (bindFirst) lazy.bind(app)
      lazy.toast('一')
      await vi.waitFor(() => expect(s.shown).toHaveLength(1))
      lazy.bind(app)
      lazy.toast('二')
      expect(app.use).toHaveBeenCalledTimes(1)
      expect(app.use).toHaveBeenCalledWith(s.ElMessage)
    }
  })
})
