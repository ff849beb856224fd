import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { md5Hex } from '../../src/utils'
import type { AudioInfoService } from '../../src/services/metadata/types'
import { addFiles, openRig, stated, type Rig } from './fixtures'

/** Records the order in which songs reach enrichment, then fails like an absent service. */
function recordingInfo(): AudioInfoService & { seen: string[] } {
  const seen: string[] = []
  return {
    seen,
    info: async (fileName) => {
      seen.push(fileName)
      throw 'data not found'
    },
  }
}

describe('LocalScanner walking a folder', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  it('walks depth first, each subfolder finished before the next entry of its parent', async () => {
    // Listing order of the fake disk is the order files were added.
    addFiles(rig.host, {
      '/m/1.mp3': 1,
      '/m/sub/2.mp3': 1,
      '/m/sub/deeper/3.mp3': 1,
      '/m/sub/4.mp3': 1,
      '/m/5.mp3': 1,
      '/m/other/6.mp3': 1,
      '/m/7.mp3': 1,
    })
    const audioInfo = recordingInfo()
    await rig.scan('/m', { audioInfo })
    expect(audioInfo.seen).toEqual(['1', '2', '3', '4', '5', '6', '7'])
  })

  it('recognises songs by the text after the last dot, in any letter case', async () => {
    addFiles(rig.host, {
      '/m/Song.MP3': 11,
      '/m/a.b.flac': 12,
      '/m/x.WaV': 13,
      '/m/y.pcm': 14,
      '/m/z.m4a': 15,
      '/m/mp3': 1,
      '/m/notes.txt': 1,
      '/m/cover.jpg': 1,
      '/m/song.mp3.part': 1,
    })
    await rig.scan('/m')
    const got = (await rig.storedAudios()).map((s) => [s.fileName, s.fileExt, s.size])
    expect(got.sort()).toEqual(
      [
        ['Song', 'MP3', 11],
        ['a.b', 'flac', 12],
        ['x', 'WaV', 13],
        ['y', 'pcm', 14],
        ['z', 'm4a', 15],
      ].sort(),
    )
    // The listing carried the sizes: no call per song.
    expect(rig.host.callsOf('plugin:fs|stat')).toEqual([])
  })

  it('records a new song with its file facts, titled by its file name', async () => {
    addFiles(rig.host, { '/home/u/Music/live/Artist - Tune.flac': 4096 })
    const before = Date.now()
    await rig.scan('/home/u/Music')
    const [song] = await rig.storedAudios()
    const fileId = md5Hex('/home/u/Music/live/Artist - Tune.flac')
    expect(song).toEqual({
      id: `local:${fileId}`,
      uid: rig.account,
      fileName: 'Artist - Tune',
      songName: 'Artist - Tune',
      path: '/home/u/Music/live',
      albumName: '未知',
      albumImg: 'images/default_cover.png',
      artistNames: '未知',
      size: 4096,
      fileId,
      fileExt: 'flac',
      audioFrom: 'LOCAL_FILE_SYSTEM',
      tags: ['local'],
      duration: 0,
      durationFmt: '00:00',
      createTime: song.createTime,
      updateTime: song.createTime,
      hasMetadata: false,
      playCount: 0,
      topPick: -1,
    })
    expect(song.createTime).toBeGreaterThanOrEqual(before)
  })

  it('gives the same file reached under two paths two ids', async () => {
    addFiles(rig.host, { '/m/a/x.mp3': 5, '/m/b/x.mp3': 5 })
    await rig.scan('/m')
    const ids = (await rig.storedAudios()).map((s) => s.id).sort()
    expect(ids).toEqual([`local:${md5Hex('/m/a/x.mp3')}`, `local:${md5Hex('/m/b/x.mp3')}`].sort())
  })

  it('follows links to folders but not one leading back to a folder it is inside', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/sub/2.mp3': 1, '/other/3.mp3': 1 })
    const links: Record<string, string> = { '/m/sub/back': '/m', '/m/elsewhere': '/other' }
    rig.host.answer('plugin:fs|read_dir', ({ path }: Record<string, unknown>) => {
      const p = path as string
      const target = Object.entries(links).find(([l]) => p === l || p.startsWith(l + '/'))
      const listing = rig.host['readDir'](target ? target[1] + p.slice(target[0].length) : p)
      const linked = Object.keys(links).filter((l) => l.startsWith(p + '/'))
      return [
        ...listing,
        ...linked.map((l) => ({
          name: l.slice(p.length + 1),
          isFile: false,
          isDirectory: true,
          isSymlink: true,
        })),
      ]
    })
    rig.host.answer('plugin:fs|stat', ({ path }: Record<string, unknown>) => {
      const p = path as string
      return {
        size: 1,
        isFile: false,
        isDirectory: true,
        isSymlink: false,
        mtime: null,
        identity: links[p] ?? p,
      }
    })
    await rig.scan('/m')
    const paths = (await rig.storedAudios()).map((s) => `${s.path}/${s.fileName}`).sort()
    expect(paths).toEqual(['/m/1', '/m/elsewhere/3', '/m/sub/2'])
    expect(rig.logs('warn').some((l) => l.includes('/m/sub/back'))).toBe(true)
  })

  it('skips a folder it cannot list and still ends the run', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/locked/2.mp3': 1, '/m/3.mp3': 1 })
    rig.host.answer('plugin:fs|read_dir', ({ path }: Record<string, unknown>) => {
      if (path === '/m/locked') throw 'Permission denied (os error 13)'
      return rig.host['readDir'](path as string)
    })
    await rig.scan('/m')
    expect((await rig.storedAudios()).map((s) => s.fileName).sort()).toEqual(['1', '3'])
    expect(rig.sync.$state).toMatchObject({
      syncStatus: false,
      scrapeStatus: { scanCnt: 0, todoCnt: 0, completedCnt: 0, taskGroupCnt: 0 },
    })
    expect(rig.logs('warn').some((l) => l.includes('/m/locked'))).toBe(true)
  })

  it('asks for sizes the listing lacks, and skips a song whose size cannot be read', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/2.mp3': 1 })
    rig.host.answer('plugin:fs|read_dir', ({ path }: Record<string, unknown>) =>
      (rig.host['readDir'](path as string) as object[]).map((e) => ({ ...e, size: null })),
    )
    rig.host.answer('plugin:fs|stat', ({ path }: Record<string, unknown>) => {
      if (path === '/m/1.mp3') throw 'No such file or directory'
      return { size: 7, isFile: true, isDirectory: false, isSymlink: false, mtime: null }
    })
    await rig.scan('/m')
    expect((await rig.storedAudios()).map((s) => [s.fileName, s.size])).toEqual([['2', 7]])
  })

  it('a root folder with a trailing slash joins paths without doubling it', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1 })
    await rig.scan('/m/')
    const [song] = await rig.storedAudios()
    expect([song.id, song.path]).toEqual([`local:${md5Hex('/m/1.mp3')}`, '/m/'])
  })

  it('logs its start and end lines around the walk', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1 })
    await rig.scan('/m')
    const lines = rig.logs('info')
    expect(lines[0]).toBe('开始刮削本地')
    expect(lines).toContain('本地刮削任务添加完毕')
    expect(lines).toContain('音频【1】本地库中不存在，准备开始刮削')
  })

  it.each([null, ''])('without a folder (%j) it logs so and queues nothing', async (folder) => {
    await rig.scan(folder)
    expect(rig.logs()).toEqual(['开始刮削本地', '未选择本地目录'])
    expect(rig.host.callsOf('plugin:fs|read_dir')).toEqual([])
    expect(rig.sync.scrapeStatus.taskGroupCnt).toBe(0)
  })
})

describe('counters of a run', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  it('a rescan of a catalogued folder stores nothing and ends with nothing to do', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/d/2.mp3': 1 })
    await rig.scan('/m')
    const first = await rig.storedAudios()

    const audioInfo = recordingInfo()
    await rig.scan('/m', { audioInfo })
    expect(audioInfo.seen).toEqual([])
    expect(await rig.storedAudios()).toEqual(first)
    expect(rig.sync.scrapeStatus).toEqual({
      scanCnt: 0,
      todoCnt: 0,
      completedCnt: 0,
      taskGroupCnt: 0,
    })
  })

  it('counts while songs wait, and resets only when the last of two runs ends', async () => {
    addFiles(rig.host, { '/a/1.mp3': 1, '/a/2.mp3': 1, '/a/3.mp3': 1, '/b/4.mp3': 1 })
    // The songs of /a wait on a gate; /b goes through at once.
    let open!: () => void
    const gate = new Promise<void>((r) => (open = r))
    const gated = {
      info: async (name: string) => {
        if (name !== '4') await gate
        return stated(name)
      },
    }
    const scannerA = rig.scanner('/a', { audioInfo: gated })
    await scannerA.start()
    await vi.waitFor(() =>
      expect(rig.sync.$state).toMatchObject({
        syncStatus: true,
        scrapeStatus: { scanCnt: 3, todoCnt: 3, completedCnt: 0, taskGroupCnt: 1 },
      }),
    )

    await rig.scan('/b', { audioInfo: gated })
    // /b finished, /a still running: its counts stay.
    expect(rig.sync.$state).toMatchObject({
      syncStatus: true,
      scrapeStatus: { scanCnt: 4, todoCnt: 3, completedCnt: 1, taskGroupCnt: 1 },
    })

    open()
    await scannerA.done()
    expect(rig.sync.$state).toMatchObject({
      syncStatus: false,
      scrapeStatus: { scanCnt: 0, todoCnt: 0, completedCnt: 0, taskGroupCnt: 0 },
    })
    expect(await rig.storedAudios()).toHaveLength(4)
  })
})

describe('handing a large tree over to enrichment', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  it('keeps at most about a thousand songs waiting while enrichment is slower than the walk', async () => {
    const folders = 15
    const perFolder = 100
    addFiles(
      rig.host,
      Object.fromEntries(
        Array.from({ length: folders * perFolder }, (_, i) => [
          `/m/${Math.floor(i / perFolder)}/${i}.mp3`,
          1,
        ]),
      ),
    )
    // Each lookup waits a turn of the event loop: the walk, answered at once, runs ahead.
    let looked = 0
    let mostWaiting = 0
    const audioInfo = {
      async info(name: string) {
        mostWaiting = Math.max(mostWaiting, rig.sync.scrapeStatus.scanCnt - looked)
        looked++
        await new Promise((r) => setTimeout(r, 0))
        return stated(name)
      },
    }
    await rig.scan('/m', { audioInfo })
    expect(looked).toBe(folders * perFolder)
    // The bound, plus the one folder handed over once there was room.
    expect(mostWaiting).toBeLessThanOrEqual(1000 + perFolder)
    expect(await rig.storedAudios()).toHaveLength(folders * perFolder)
    expect(rig.sync.scrapeStatus.taskGroupCnt).toBe(0)
  })
})

describe('writing a run into the library', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  it('stores finished songs while a later song is still being looked up', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/2.mp3': 1 })
    let open!: () => void
    const gate = new Promise<void>((r) => (open = r))
    const scanner = rig.scanner('/m', {
      audioInfo: {
        info: async (name) => {
          if (name === '2') await gate
          throw 'data not found'
        },
      },
    })
    await scanner.start()
    await vi.waitFor(async () =>
      expect((await rig.storedAudios()).map((s) => s.fileName)).toEqual(['1']),
    )
    expect(rig.sync.scrapeStatus).toMatchObject({ todoCnt: 1, completedCnt: 1 })
    open()
    await scanner.done()
    expect(await rig.storedAudios()).toHaveLength(2)
  })

  it('two runs of the same folder at once store each song once, without complaint', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/d/2.mp3': 1, '/m/3.mp3': 1 })
    const [a, b] = [rig.scanner('/m'), rig.scanner('/m')]
    await Promise.all([a.start(), b.start()])
    await Promise.all([a.done(), b.done()])
    expect((await rig.storedAudios()).map((s) => s.fileName).sort()).toEqual(['1', '2', '3'])
    expect(rig.logs('warn').filter((l) => !l.startsWith('metadata err'))).toEqual([])
    expect(rig.sync.scrapeStatus).toEqual({
      scanCnt: 0,
      todoCnt: 0,
      completedCnt: 0,
      taskGroupCnt: 0,
    })
  })

  it('brings back a song the user deleted from the library', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1 })
    await rig.scan('/m')
    const [song] = await rig.storedAudios()
    await rig.audios.removeAudio(song)
    await rig.scan('/m')
    expect((await rig.audios.queryAudioById(song.id))?.fileName).toBe('1')
  })

  it('a failed write is logged, and the run still ends with its counters back at 0', async () => {
    addFiles(rig.host, { '/m/1.mp3': 1, '/m/2.mp3': 1 })
    vi.spyOn(rig.audios, 'addAudiosWhenAbsent').mockRejectedValueOnce({
      status: 500,
      name: 'quota',
    })
    await rig.scan('/m')
    expect(rig.logs('warn')).toContain('保存音频失败：{"status":500,"name":"quota"}')
    expect(rig.sync.$state).toMatchObject({
      syncStatus: false,
      scrapeStatus: { scanCnt: 0, todoCnt: 0, completedCnt: 0, taskGroupCnt: 0 },
    })
  })
})
