import { describe, expect, it, vi } from 'vitest'
import { defineComponent } from 'vue'
import { lazyComponent } from '../../src/components/lazy-component'

const Panel = defineComponent({ name: 'Panel', render: () => null })

describe('lazyComponent', () => {
  it('fetches its chunk once for callers asking at the same time, and only when asked', async () => {
    const loader = vi.fn(async () => ({ default: Panel }))
    const lazy = lazyComponent(loader)
    expect(loader).not.toHaveBeenCalled()
    expect(lazy.component.value).toBeNull()
    await Promise.all([lazy.load(), lazy.load()])
    await lazy.load()
    expect(loader).toHaveBeenCalledTimes(1)
    expect(lazy.component.value).toBe(Panel)
  })

  it('a failed fetch leaves nothing to mount and is tried again at the next request', async () => {
    const loader = vi
      .fn<() => Promise<{ default: typeof Panel }>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValueOnce({ default: Panel })
    const lazy = lazyComponent(loader)
    await expect(lazy.load()).rejects.toThrow('chunk missing')
    expect(lazy.component.value).toBeNull()
    await lazy.load()
    expect(loader).toHaveBeenCalledTimes(2)
    expect(lazy.component.value).toBe(Panel)
  })
})
