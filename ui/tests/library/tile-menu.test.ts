import { describe, expect, it } from 'vitest'
import { removeTileEntries, type Removable } from '../../src/components/library/tile-menus'

describe('tile menus', () => {
  it.each([
    ['album', false],
    ['artist', true],
  ])('%s tile: one "删除" item; stamps updateTime first only when asked', async (_kind, touch) => {
    const record: Removable = { id: 'x', updateTime: 1 }
    const seen: number[] = []
    const removed: string[] = []
    const before = Date.now()
    const entries = removeTileEntries(record, async (r) => void seen.push(r.updateTime), {
      touch,
      removed: (r) => void removed.push(r.id),
    })
    expect(entries.map((e) => [e.id, e.text])).toEqual([['remove', '删除']])
    await entries[0].action!()
    expect(seen).toHaveLength(1)
    if (touch) expect(seen[0]).toBeGreaterThanOrEqual(before)
    else expect(seen[0]).toBe(1)
    expect(removed).toEqual(['x'])
  })

  it('a failed deletion does not report the tile as removed', async () => {
    const removed: string[] = []
    const [item] = removeTileEntries(
      { id: 'x', updateTime: 1 },
      () => Promise.reject(new Error('conflict')),
      { removed: (r) => void removed.push(r.id) },
    )
    await expect(item.action!()).rejects.toThrow('conflict')
    expect(removed).toEqual([])
  })
})
