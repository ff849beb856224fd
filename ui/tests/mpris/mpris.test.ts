import { describe, expect, it } from 'vitest'
import { MprisBridge, fileUrl } from '../../src/services/mpris/bridge'
import { TrackNotice } from '../../src/services/mpris/track-notice'
import type { MprisReport, MprisRequest } from '../../src/host'
import { flush, rig, song, songs } from '../playback/fixtures'

async function bridgeRig(opts: Parameters<typeof rig>[0] = {}, cover: string | null = null) {
  const r = await rig(opts)
  const reports: MprisReport[] = []
  let send: (req: MprisRequest) => void = () => {}
  const bridge = new MprisBridge({
    playerStore: r.playerStore,
    playlistStore: r.playlistStore,
    player: r.player,
    setPlayMode: (mode) => {
      r.playlist.playMode = mode
    },
    coverFile: async () => cover,
    report: async (rep) => void reports.push(rep),
    onRequest: (cb) => {
      send = cb
      return () => {}
    },
  })
  bridge.start()
  await flush()
  return { ...r, bridge, reports, request: (req: MprisRequest) => send(req) }
}

const last = (reports: MprisReport[]) => reports[reports.length - 1]

describe('reports to the host', () => {
  it('nothing loaded: no track; a playing song: its fields, length in ms, mute as volume 0', async () => {
    const r = await bridgeRig({}, '/home/user/.local/share/orvalin/covers/a b#1.jpg')
    expect(last(r.reports)).toMatchObject({ status: 'STOP', track: null, canGoNext: false })

    const s = song(1, {
      artistNames: 'Ann',
      albumName: 'First',
      albumImg: 'covers/1',
      duration: 180,
    })
    await r.player.playAudios([s, song(2)])
    r.host.emit('onstart', 'onstart')
    await flush()
    expect(last(r.reports)).toEqual({
      status: 'PLAYING',
      track: {
        id: s.id,
        title: 'Song 1',
        artist: 'Ann',
        album: 'First',
        lengthMs: 180000,
        artUrl: 'file:///home/user/.local/share/orvalin/covers/a%20b%231.jpg',
      },
      positionMs: 0,
      volume: 1,
      playMode: 'LIST_LOOP',
      canGoNext: true,
      canGoPrevious: true,
    })

    // The engine's own length wins over the record's; muting reports 0.
    r.host.emit('onmetadata', { total_duration: 181500 })
    await r.player.mute()
    await flush()
    expect(last(r.reports)).toMatchObject({ volume: 0, track: { lengthMs: 181500 } })
  })

  it('changes made in one turn become one report; time updates alone send none', async () => {
    const r = await bridgeRig({ queue: songs(3), playingIndex: 0 })
    const before = r.reports.length
    r.playerStore.changePlayStatus('PLAYING')
    r.playerStore.onmetadata(200000)
    r.playlistStore.playMode = 'SHUFFLE'
    await flush()
    expect(r.reports.length).toBe(before + 1)
    for (const ms of [500, 1000, 1500]) r.playerStore.ontimeupdate(ms, 200000)
    await flush()
    expect(r.reports.length).toBe(before + 1)
  })

  it('a seek is reported with its position and the seeked mark, once', async () => {
    const r = await bridgeRig({ queue: songs(2), playingIndex: 0 })
    r.playerStore.onbuffer(1)
    r.playerStore.onmetadata(180000)
    await r.player.seek(42000)
    await flush()
    expect(last(r.reports)).toMatchObject({ positionMs: 42000, seeked: true })
    r.playerStore.changePlayStatus('PAUSE')
    await flush()
    expect(last(r.reports).seeked).toBeUndefined()
  })
})

describe('requests from the desktop', () => {
  const engine = (r: Awaited<ReturnType<typeof bridgeRig>>) =>
    r.host.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:'))

  it.each([
    // [engine status, request, engine commands the page sends]
    ['PAUSE', { action: 'play' }, ['status', 'play_or_pause']],
    ['PLAYING', { action: 'play' }, []],
    ['PLAYING', { action: 'pause' }, ['status', 'play_or_pause']],
    ['PAUSE', { action: 'pause' }, []],
    ['PLAYING', { action: 'play_pause' }, ['status', 'play_or_pause']],
    ['PLAYING', { action: 'stop' }, ['reset']],
    ['PLAYING', { action: 'seek', positionMs: Number.NaN }, []],
    ['PLAYING', { action: 'volume', volume: Number.NaN }, []],
    ['PLAYING', { action: 'play_mode', playMode: 'BOGUS' }, []],
  ] as [string, MprisRequest, string[]][])('%s + %j → %j', async (status, req, cmds) => {
    const r = await bridgeRig({ queue: songs(2), playingIndex: 0 })
    r.host.answer('status', { play_status: status, msg: '' })
    r.playerStore.changePlayStatus(status as never)
    r.host.calls.length = 0
    await r.bridge.handle(req)
    expect(engine(r)).toEqual(cmds)
    expect(r.playlistStore.playMode).toBe('LIST_LOOP')
  })

  it('next and previous move through the queue; volume is clamped and stored; the mode is kept', async () => {
    const r = await bridgeRig({ queue: songs(3), playingIndex: 0 })
    await r.bridge.handle({ action: 'next' })
    expect(r.playlistStore.playing.id).toBe(songs(3)[1].id)
    await r.bridge.handle({ action: 'previous' })
    expect(r.playlistStore.playing.id).toBe(songs(3)[0].id)

    await r.bridge.handle({ action: 'volume', volume: 0.3 })
    await r.bridge.handle({ action: 'volume', volume: 7 })
    expect(r.host.callsOf('set_volume').map((c) => c.args.val)).toEqual([0.3, 1])
    expect(r.settings['player.volume']).toEqual({ volume: 100, isMute: false })

    await r.bridge.handle({ action: 'play_mode', playMode: 'SINGLE_LOOP' })
    await flush()
    expect(r.playlistStore.playMode).toBe('SINGLE_LOOP')
    expect(r.settings['player.playMode']).toBe('SINGLE_LOOP')
    expect(last(r.reports).playMode).toBe('SINGLE_LOOP')
  })

  it('a failing engine call is logged, not thrown', async () => {
    const r = await bridgeRig({ queue: songs(2), playingIndex: 0 })
    r.host.answer('status', () => {
      throw { play_status: 'ERR', msg: 'gone' }
    })
    await expect(r.bridge.handle({ action: 'play_pause' })).resolves.toBeUndefined()
    expect(r.host.callsOf('plugin:log|log').length).toBe(1)
  })
})

describe('track-change notice', () => {
  it('off by default; when on, one notice per new song, none on resume or for the placeholder', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 0 })
    let enabled = false
    const shown: string[] = []
    new TrackNotice({
      playerStore: r.playerStore,
      playlistStore: r.playlistStore,
      enabled: () => enabled,
      notify: async (title, body) => void shown.push(`${title}|${body}`),
    }).start()
    const play = async () => {
      r.playerStore.changePlayStatus('PLAYING')
      await flush()
    }
    await play()
    expect(shown).toEqual([])

    enabled = true
    await r.player.next()
    await play()
    r.playerStore.changePlayStatus('PAUSE')
    await flush()
    await play()
    expect(shown).toEqual(['Song 1|'])
  })
})

it('file addresses escape what a URL may not carry', () => {
  expect(fileUrl('/a/b c/ü?.jpg')).toBe('file:///a/b%20c/%C3%BC%3F.jpg')
})
