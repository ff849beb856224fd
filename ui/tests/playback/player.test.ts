import { describe, expect, it } from 'vitest'
import { registerDrivePlayback } from '../../src/services/playback/drives'
import { CACHE_AUDIOS, flush, rig, song, songs } from './fixtures'

const volumeCalls = (r: Awaited<ReturnType<typeof rig>>) =>
  r.host.callsOf('set_volume').map((c) => c.args.val)

describe('volume and mute', () => {
  it('muting then unmuting restores the previous volume, and both are stored', async () => {
    const r = await rig({ settings: { 'player.volume': { volume: 40, isMute: false } } })
    expect(r.playerStore.volume).toBe(40)
    await r.player.mute()
    expect(r.playerStore.isMute).toBe(true)
    expect(r.settings['player.volume']).toEqual({ volume: 40, isMute: true })
    await r.player.mute()
    expect(volumeCalls(r)).toEqual([0, 0.4])
    expect(r.playerStore).toMatchObject({ isMute: false, volume: 40 })
    expect(r.settings['player.volume']).toEqual({ volume: 40, isMute: false })
  })

  it('changeVolume(0) mutes; another value unmutes', async () => {
    const r = await rig()
    await r.player.changeVolume(0)
    expect(r.playerStore).toMatchObject({ isMute: true, volume: 0 })
    await r.player.changeVolume(75)
    expect(r.playerStore).toMatchObject({ isMute: false, volume: 75 })
    expect(volumeCalls(r)).toEqual([0, 0.75])
    expect(r.settings['player.volume']).toEqual({ volume: 75, isMute: false })
  })

  it('a failing set_volume keeps the old volume in the store and the settings', async () => {
    const r = await rig({ settings: { 'player.volume': { volume: 30, isMute: false } } })
    r.host.answer('set_volume', () => {
      throw { play_status: 'ERR', msg: 'no device' }
    })
    await expect(r.player.changeVolume(90)).rejects.toBeTruthy()
    await expect(r.player.mute()).rejects.toBeTruthy()
    expect(r.playerStore).toMatchObject({ isMute: false, volume: 30 })
    expect(r.settings['player.volume']).toEqual({ volume: 30, isMute: false })
  })

  it('a muted player starts songs at volume 0', async () => {
    const r = await rig({ settings: { 'player.volume': { volume: 60, isMute: true } } })
    await r.player.playWithAudio(song(1))
    expect(r.host.callsOf('play_with_file')[0].args.playWithFile).toMatchObject({ volume: 0 })
  })
})

describe('engine events', () => {
  it('asks for the pre-cache exactly once per started song, at the first report ≥ 20000 ms', async () => {
    const r = await rig({
      queue: [song(0), song(1, { audioFrom: 'ALIYUN_DRIVE' })],
      playingIndex: 0,
    })
    const asked: string[] = []
    r.downloads.prepareLoading = async (s) => void asked.push(s.id)
    const report = (ms: number) =>
      r.host.emit('ontimeupdate', { current_duration: ms, total_duration: 180000 })
    r.host.emit('onstart', 'onstart')
    for (const ms of [19500, 20000, 20500, 40000]) report(ms)
    await flush()
    expect(asked).toEqual([song(1).id])
    expect(r.playerStore).toMatchObject({ currentTime: 40000, duration: 180000 })
    // The next song re-arms it.
    r.host.emit('onstart', 'onstart')
    report(21000)
    await flush()
    expect(asked).toHaveLength(2)
  })

  it('onstart counts a play of the playing song and sets PLAYING', async () => {
    const r = await rig({ queue: songs(2), playingIndex: 1 })
    r.host.emit('onstart', 'onstart')
    await flush()
    expect(r.counted).toEqual([song(1).id])
    expect(r.playerStore.status).toBe('PLAYING')
  })

  it('onstatuschange takes a bare status or a record; ERR shows its message', async () => {
    const r = await rig()
    r.host.emit('onstatuschange', 'PAUSE')
    expect(r.playerStore.status).toBe('PAUSE')
    r.host.emit('onstatuschange', { play_status: 'ERR', msg: '网络错误' })
    expect(r.playerStore.status).toBe('ERR')
    expect(r.toasts).toEqual(['网络错误'])
  })

  it('onbuffer, onmetadata and ondevicechange update the store', async () => {
    const r = await rig()
    r.host.emit('onbuffer', 0.5)
    r.host.emit('onmetadata', { total_duration: 90000 })
    expect(r.playerStore).toMatchObject({ buffer: 0.5, duration: 90000 })
    r.host.emit('ondevicechange', 0)
    expect(r.playerStore).toMatchObject({ buffer: 0, duration: 0, status: 'STOP' })
  })

  it('onended replays the song in single loop and moves on in list loop', async () => {
    for (const [mode, expected] of [
      ['SINGLE_LOOP', 2],
      ['LIST_LOOP', 0],
    ] as const) {
      const r = await rig({ queue: songs(3), playingIndex: 2, mode })
      r.host.emit('onended', 'onended')
      await flush()
      await flush()
      expect(r.playlistStore.playing.id).toBe(song(expected).id)
      expect(r.host.callsOf('play_with_file')).toHaveLength(1)
    }
  })
})

describe('playOrPause follows the engine status', () => {
  it.each([
    ['PLAYING', 'play_or_pause'],
    ['PAUSE', 'play_or_pause'],
    ['STOP', 'play_with_file'],
    ['PENDING', null],
  ])('%s → %s', async (status, expected) => {
    const r = await rig({ queue: songs(2), playingIndex: 0 })
    r.host.answer('status', { play_status: status, msg: '' })
    await r.player.playOrPause()
    const engine = r.host.calls
      .filter((c) => !c.cmd.startsWith('plugin:') && c.cmd !== 'status' && c.cmd !== 'reset')
      .map((c) => c.cmd)
    expect(engine).toEqual(expected ? [expected] : [])
  })

  it('ERR shows the engine message; the placeholder record plays nothing and shows nothing', async () => {
    const r = await rig()
    r.host.answer('status', { play_status: 'ERR', msg: '设备不可用' })
    await r.player.playOrPause()
    expect(r.dialogs).toEqual(['设备不可用'])
    r.host.answer('status', { play_status: 'STOP', msg: '' })
    await r.player.playOrPause()
    expect(r.dialogs).toHaveLength(1)
    expect(r.playerStore.status).toBe('STOP')
  })
})

describe('seek', () => {
  // [buffer, duration, target, seeks]
  const table: [number, number, number, boolean][] = [
    [0, 100000, 1000, false],
    [0.5, 100000, 50000, false],
    [0.5, 100000, 49999, true],
    [1, 100000, 0, true],
  ]
  it.each(table)('buffer %d of %d ms, to %d ms → %s', async (buffer, duration, to, seeks) => {
    const r = await rig()
    r.playerStore.buffer = buffer
    r.playerStore.duration = duration
    await r.player.seek(to)
    expect(r.host.callsOf('seek').map((c) => c.args.val)).toEqual(seeks ? [to] : [])
    expect(r.playerStore.currentTime).toBe(seeks ? to : 0)
  })
})

describe('play routine per source', () => {
  const remote = song(3, { audioFrom: 'ALIYUN_DRIVE', size: 8 })
  const cacheFile = `${CACHE_AUDIOS}/file3`
  const drive = (urls: string[]) => ({
    logName: 'Aliyun',
    getDownloadUrl: async () => {
      urls.push('asked')
      return 'http://127.0.0.1:9/file3'
    },
    getFileSize: async () => 8,
  })

  it('a complete cache file plays from disk without asking the drive', async () => {
    const r = await rig()
    const asked: string[] = []
    registerDrivePlayback('ALIYUN_DRIVE', drive(asked))
    r.host.files.set(cacheFile, btoa('12345678'))
    await r.player.playWithAudio(remote)
    expect(asked).toEqual([])
    expect(r.host.callsOf('play_with_file')[0].args.playWithFile).toMatchObject({
      audio_path: cacheFile,
    })
    registerDrivePlayback('ALIYUN_DRIVE', null)
  })

  it('a cache file one byte short is deleted and the song streamed into it', async () => {
    const r = await rig()
    registerDrivePlayback('ALIYUN_DRIVE', drive([]))
    r.host.files.set(cacheFile, btoa('1234567'))
    r.host.answer('play_with_stream', { play_status: 'PENDING', msg: '' })
    await r.player.playWithAudio(remote)
    await flush()
    expect(r.host.files.has(cacheFile)).toBe(false)
    expect(r.host.callsOf('play_with_file')).toEqual([])
    expect(r.host.callsOf('play_with_stream')[0].args.playWithStream).toEqual({
      url: 'http://127.0.0.1:9/file3',
      cache_path: cacheFile,
      size: 8,
      play_platform: 'ALIYUN_DRIVE',
      audio_id: remote.id,
      volume: 1,
      refer_duration: 180,
    })
    expect(r.playerStore.status).toBe('PENDING')
    registerDrivePlayback('ALIYUN_DRIVE', null)
  })

  it('a stream that fails before its "PENDING" answer arrives stays failed', async () => {
    const r = await rig()
    registerDrivePlayback('ALIYUN_DRIVE', drive([]))
    r.host.answer('play_with_stream', () => {
      // The engine's reader gives up while the answer is still on its way.
      r.host.emit('onstatuschange', {
        play_status: 'ERR',
        msg: '由于网盘限制，您被风控了，请稍后再试',
      })
      return { play_status: 'PENDING', msg: '' }
    })
    await r.player.playWithAudio(remote)
    await flush()
    expect(r.playerStore.status).toBe('ERR')
    expect(r.toasts).toEqual(['由于网盘限制，您被风控了，请稍后再试'])
    registerDrivePlayback('ALIYUN_DRIVE', null)
  })

  it.each([
    ['a drive without its client', song(4, { audioFrom: 'BAIDU_DRIVE' }), /百度网盘暂不可用/],
    ['WebDAV', song(5, { audioFrom: 'WEBDAV_DRIVE' }), /^桌面端暂不支持WebDAV$/],
    ['115', song(6, { audioFrom: 'OOF_DRIVE' }), /^Function not implemented\.$/],
  ])('%s ends in an error dialog, nothing played, status STOP', async (_n, s, message) => {
    const r = await rig()
    await r.player.playWithAudio(s)
    expect(r.dialogs).toHaveLength(1)
    expect(r.dialogs[0]).toMatch(message)
    expect(r.host.callsOf('play_with_stream')).toEqual([])
    expect(r.playerStore.status).toBe('STOP')
  })

  it('the pre-cache of an incomplete file removes it and downloads again', async () => {
    const r = await rig()
    registerDrivePlayback('ALIYUN_DRIVE', drive([]))
    r.host.files.set(cacheFile, btoa('1'))
    await r.downloads.prepareLoading(remote)
    expect(r.host.files.has(cacheFile)).toBe(false)
    expect(r.host.callsOf('download')[0].args).toEqual({
      size: 8,
      url: 'http://127.0.0.1:9/file3',
      absoluteCacheFile: cacheFile,
      playPlatform: 'ALIYUN_DRIVE',
    })
    // Complete now: nothing more to fetch.
    r.host.files.set(cacheFile, btoa('12345678'))
    await r.downloads.prepareLoading(remote)
    expect(r.host.callsOf('download')).toHaveLength(1)
    await r.downloads.prepareLoading(song(1))
    expect(r.host.callsOf('download')).toHaveLength(1)
    registerDrivePlayback('ALIYUN_DRIVE', null)
  })
})
