import { describe, expect, it } from 'vitest'
import { queueMenuEntries } from '../../src/components/player/queue-context-menu'
import type { MenuItem } from '../../src/host'
import type { FavoriteRecord } from '../../src/models/records'
import { song } from './fixtures'

const list = (id: string, audios: number[]): FavoriteRecord => ({
  id,
  uid: 'acct',
  favoriteId: id,
  favoriteName: `歌单 ${id}`,
  cover: '',
  order: 0,
  audios: audios.map((n) => song(n)),
  createTime: 1,
  updateTime: 1,
})

describe('queue row menu', () => {
  it('offers every playlist, disables those holding the song, and appends to the chosen one', async () => {
    const saved: FavoriteRecord[] = []
    const calls: string[] = []
    const entries = (await queueMenuEntries(
      song(1),
      4,
      {
        playWithAudio: async (s) => void calls.push(`play ${s.id}`),
        removeAudio: async (i) => void calls.push(`remove ${i}`),
        emptyPlaylist: async () => void calls.push('empty'),
      },
      {
        queryFavorites: async () => [list('a', [0, 1]), list('b', [2])],
        updateFavorite: async (id, change) => {
          const stored = list(id, [2])
          const next = { ...stored, ...change(stored) }
          saved.push(next)
          return next
        },
      },
    )) as MenuItem[]
    expect(entries.map((e) => e.text)).toEqual(['播放', '添加到', '删除', '清空播放列表'])
    const sub = entries[1].items as MenuItem[]
    expect(sub.map((e) => [e.text, e.enabled])).toEqual([
      ['歌单 a', false],
      ['歌单 b', true],
    ])
    const before = Date.now()
    await sub[1].action!()
    expect(saved[0].audios.map((a) => a.id)).toEqual([song(2).id, song(1).id])
    expect(saved[0].updateTime).toBeGreaterThanOrEqual(before)
    for (const e of [entries[0], entries[2], entries[3]]) await e.action!()
    expect(calls).toEqual([`play ${song(1).id}`, 'remove 4', 'empty'])
  })
})
