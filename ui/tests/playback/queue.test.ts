import { describe, expect, it } from 'vitest'
import type { PlayMode } from '../../src/models/enums'
import { flush, rig, song, songs, type Rig } from './fixtures'

const ids = (list: { id: string }[]) => list.map((s) => s.id)

describe('relative steps at the ends of the queue', () => {
  // [mode, current position, step, expected position] in a queue of 4.
  const table: [PlayMode, number, 'next' | 'previous', number][] = [
    ['LIST_LOOP', 3, 'next', 0],
    ['LIST_LOOP', 0, 'previous', 3],
    ['LIST_LOOP', 1, 'next', 2],
    ['SINGLE_LOOP', 3, 'next', 0],
    ['SINGLE_LOOP', 0, 'previous', 3],
    ['RADIO', 0, 'previous', 3],
  ]
  it.each(table)('%s from %i, %s → %i', async (mode, current, step, expected) => {
    const r = await rig({ queue: songs(4), playingIndex: current, mode })
    expect(await r.playlist[step]()).toBe(expected)
  })

  it.each(['LIST_LOOP', 'SINGLE_LOOP'] as PlayMode[])(
    '%s with nothing current gives no step',
    async (mode) => {
      const r = await rig({ queue: songs(3), mode })
      expect(r.playlistStore.sequenceIndex).toBe(-1)
      expect(await r.playlist.next()).toBeNull()
      expect(await r.playlist.previous()).toBeNull()
    },
  )

  it('an empty queue gives no step in any mode but radio', async () => {
    for (const mode of ['LIST_LOOP', 'SINGLE_LOOP', 'SHUFFLE'] as PlayMode[]) {
      const r = await rig({ mode })
      expect(await r.playlist.next()).toBeNull()
      expect(await r.playlist.previous()).toBeNull()
    }
  })

  it('SHUFFLE steps back and forth inside the shuffle order, wrapping at both ends', async () => {
    const r = await rig({ queue: songs(5), playingIndex: 2, mode: 'SHUFFLE' })
    const order = r.playlist.shuffleIndices
    expect(await r.playlist.next()).toBe(order[1])
    expect(await r.playlist.previous()).toBe(order[4])
  })
})

describe('shuffle', () => {
  it('starts with the playing song and visits every entry once in n steps, after every change', async () => {
    const r = await rig({ queue: songs(8), playingIndex: 5, mode: 'SHUFFLE' })
    for (const change of [
      () => undefined,
      () => r.playlist.addAudio(song(8)),
      () => r.playlist.remove(0),
    ]) {
      change()
      const n = r.playlistStore.sequence.length
      const playingAt = r.playlist.indexOf(r.playlistStore.playing.id)
      expect(r.playlist.shuffleIndices[0]).toBe(playingAt)
      const visited = [playingAt]
      for (let i = 1; i < n; i++) {
        const at = (await r.playlist.next())!
        r.playlist.seek(at)
        r.playlistStore.playing = r.playlistStore.sequence[at]
        visited.push(at)
      }
      expect(new Set(visited).size).toBe(n)
      // Back to where it started: the order wraps.
      expect(await r.playlist.next()).toBe(playingAt)
      r.playlist.seek(playingAt)
      r.playlistStore.playing = r.playlistStore.sequence[playingAt]
    }
  })

  it.each([
    ['a new song', (r: Rig) => r.player.playWithAudio(song(9))],
    ['a queued song', (r: Rig) => r.player.playWithAudio(song(1))],
    [
      'a new queue, shuffled afterwards',
      async (r: Rig) => {
        await r.player.playAudios(songs(6).reverse())
        r.playlist.changePlayMode()
      },
    ],
  ])('playing %s chosen by the user starts the shuffle order with it', async (_n, play) => {
    const r = await rig({ queue: songs(6), playingIndex: 4, mode: 'SHUFFLE' })
    await play(r)
    await flush()
    const n = r.playlistStore.sequence.length
    const playingAt = r.playlist.indexOf(r.playlistStore.playing.id)
    expect(r.playlist.shuffleIndices[0]).toBe(playingAt)
    expect(r.playlist.shuffleIndex).toBe(0)
    const visited = new Set([playingAt])
    for (let i = 1; i < n; i++)
      visited.add(r.playlist.seek((await r.playlist.next())!) && r.playlist.currentIndex)
    expect(visited.size).toBe(n)
  })
})

describe('radio', () => {
  it('with no remote songs does nothing forward and steps back like list loop', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 0, mode: 'RADIO' })
    expect(await r.playlist.next()).toBeNull()
    expect(r.playlistStore.sequence).toHaveLength(3)
    expect(await r.playlist.previous()).toBe(2)
  })

  it('a picked song already queued is played where it is; a new one is appended', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 0, mode: 'RADIO' })
    r.radio.push(song(1), song(9))
    expect(await r.playlist.next()).toBe(1)
    expect(await r.playlist.next()).toBe(3)
    expect(r.playlistStore.sequence[3].id).toBe(song(9).id)
  })

  it('the song looked ahead for the pre-cache is exactly the one the next step plays', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0, mode: 'RADIO' })
    r.radio.push(song(7), song(8))
    expect((await r.playlist.preloadNextAudio())!.id).toBe(song(7).id)
    expect(r.playlistStore.sequence[(await r.playlist.next())!]).toMatchObject({ id: song(7).id })
    // Forgotten once used: the following step picks afresh.
    expect(r.playlistStore.sequence[(await r.playlist.next())!].id).toBe(song(8).id)
  })
})

describe('add2Playlist', () => {
  // [queue size, current position or -1, song (index into songs(10)), play next, expected queue]
  const table: [string, number, number, number, boolean, number[]][] = [
    ['queued at 0, entry 1 current, play next → position 2', 4, 1, 0, true, [1, 2, 0, 3]],
    ['queued right after the current one: unchanged', 4, 1, 2, true, [0, 1, 2, 3]],
    ['queued, without the flag: unchanged', 4, 1, 0, false, [0, 1, 2, 3]],
    ['new, play next → after the current one', 3, 0, 9, true, [0, 9, 1, 2]],
    ['new, play next, nothing current → position 0', 3, -1, 9, true, [9, 0, 1, 2]],
    ['new, without the flag → appended', 3, 1, 9, false, [0, 1, 2, 9]],
  ]
  it.each(table)('%s', async (_name, size, current, added, playNext, expected) => {
    const r = await rig({
      queue: songs(size),
      playingIndex: current === -1 ? undefined : current,
    })
    await r.player.add2Playlist(song(added), playNext)
    expect(ids(r.playlistStore.sequence)).toEqual(expected.map((n) => song(n).id))
  })
})

describe('removing the playing entry', () => {
  it.each([
    ['LIST_LOOP', 1],
    ['SINGLE_LOOP', 1],
    ['SHUFFLE', 1],
    ['RADIO', 0],
  ] as [PlayMode, number][])('in %s resets the engine %i time(s)', async (mode, resets) => {
    const r = await rig({ queue: songs(3), playingIndex: 1, mode })
    await r.player.removeAudio(1)
    expect(r.host.callsOf('reset')).toHaveLength(resets)
    expect(ids(r.playlistStore.sequence)).toEqual([song(0).id, song(2).id])
    expect(r.playlistStore.sequenceIndex).toBe(-1)
    // The playing record itself stays the removed song.
    expect(r.playlistStore.playing.id).toBe(song(1).id)
  })

  it('removing another entry keeps playing and follows the current position', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 2 })
    await r.player.removeAudio(0)
    expect(r.host.callsOf('reset')).toHaveLength(0)
    expect(r.playlistStore.sequenceIndex).toBe(1)
  })

  it('emptying the queue shows the placeholder and resets', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 2 })
    await r.player.emptyPlaylist()
    expect(r.playlistStore.sequence).toEqual([])
    expect(r.playlistStore.playing.songName).toBe('未在播放')
    expect(r.host.callsOf('reset')).toHaveLength(1)
  })
})

describe('playing from the views', () => {
  it('playWithAudio of the current song does nothing, even when paused', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 1 })
    await r.player.playWithAudio(song(1))
    expect(r.host.calls.filter((c) => !c.cmd.startsWith('plugin:'))).toEqual([])
  })

  it('playWithAudio of a new song inserts it after the current one and plays it', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 2 })
    await r.player.playWithAudio(song(9))
    expect(r.playlistStore.sequence[3].id).toBe(song(9).id)
    expect(r.playlistStore.sequenceIndex).toBe(3)
    expect(r.playlistStore.playing.id).toBe(song(9).id)
    const [play] = r.host.callsOf('play_with_file')
    expect(play.args.playWithFile).toMatchObject({
      audio_path: '/music/song9.mp3',
      audio_id: song(9).id,
      volume: 1,
      refer_duration: 180,
    })
  })

  it('playWithAudio into an empty queue makes it entry 0', async () => {
    const r = await rig()
    await r.player.playWithAudio(song(4))
    expect(ids(r.playlistStore.sequence)).toEqual([song(4).id])
    expect(r.playlistStore.sequenceIndex).toBe(0)
  })

  it('playAudios replaces the queue, switches back to list loop and plays entry 0', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 1, mode: 'SHUFFLE' })
    await r.player.playAudios([song(5), song(6)])
    expect(r.playlistStore.playMode).toBe('LIST_LOOP')
    expect(r.playlistStore.playing.id).toBe(song(5).id)
    expect(r.playlistStore.sequenceIndex).toBe(0)
  })

  it('each play resets the engine before the play command', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0 })
    await r.player.next()
    const engine = r.host.calls.filter((c) => !c.cmd.startsWith('plugin:')).map((c) => c.cmd)
    expect(engine).toEqual(['reset', 'play_with_file'])
  })
})

describe('persistence', () => {
  it('the queue, the mode and the playing song are stored as they change', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0 })
    await r.player.add2Playlist(song(5))
    await r.player.playWithIdx(2)
    r.player.changePlayMode()
    await flush()
    await r.playlist.flush()
    expect(ids(r.queue.stored)).toEqual([song(0).id, song(1).id, song(5).id])
    expect((r.settings['player.playing'] as { id: string }).id).toBe(song(5).id)
    expect(r.settings['player.playMode']).toBe('SHUFFLE')
  })

  it('a queue rebuilt from its own reactive entries (a drag re-stamp) is stored', async () => {
    const r = await rig({ queue: songs(3), playingIndex: 0 })
    r.playlistStore.sequence = [2, 0, 1].map((i) => ({
      ...r.playlistStore.sequence[i],
      updateTime: 5,
    }))
    await flush()
    await r.playlist.flush()
    expect(r.queue.stored.map((s) => [s.id, s.updateTime])).toEqual(
      [2, 0, 1].map((i) => [song(i).id, 5]),
    )
    expect(r.playlistStore.sequenceIndex).toBe(1)
  })

  it('loading the stored queue does not write it back', async () => {
    const r = await rig({ queue: songs(3) })
    await flush()
    await r.playlist.flush()
    expect(r.queue.writes).toBe(0)
  })

  it('the mode button cycles in order and wraps', async () => {
    const r = await rig({ mode: 'SINGLE_LOOP' })
    const seen = [1, 2, 3, 4].map(() => r.player.changePlayMode())
    expect(seen).toEqual(['LIST_LOOP', 'SHUFFLE', 'RADIO', 'SINGLE_LOOP'])
  })
})
