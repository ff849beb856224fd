import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { BaiduDriveApi } from '../../src/services/drives/baidu/api'
import { BaiduScanner } from '../../src/services/drives/baidu/scanner'
import { BaiduLyricFetcher, NO_LYRIC_FILE } from '../../src/services/drives/baidu/lyric-fetcher'
import type { AudioRecord, BaiduDriveAuth, SelectedFolder } from '../../src/models/records'
import type { HttpRequest } from '../../src/host'
import { md5Hex } from '../../src/utils'
import { openRig, type Rig } from '../scan/fixtures'
import { control, nodeSend, startStandins, stopStandins } from './standin'

let standins: Awaited<ReturnType<typeof startStandins>>
beforeAll(async () => {
  standins = await startStandins(['baidu', 'melody'])
})
afterAll(() => stopStandins(standins))

let rig: Rig
let auth: BaiduDriveAuth
beforeEach(async () => {
  rig = await openRig()
  await control(standins, '/reset', {})
  auth = (await control(standins, '/baidu/authorise', {})).auth
})
afterEach(() => rig.close())

function api() {
  return new BaiduDriveApi({
    baseUrl: () => `${standins.url}/baidu-drive`,
    auth: () => auth,
    refreshAccessToken: async () => {
      throw 'no renewal here'
    },
    send: nodeSend,
  })
}

async function tree(description: unknown): Promise<Record<string, number>> {
  const { files } = await control(standins, '/baidu/tree', { tree: description })
  return Object.fromEntries(
    (files as { path: string; fsId: number }[]).map((f) => [f.path, f.fsId]),
  )
}

async function scan(selected: SelectedFolder[]) {
  const scanner = new BaiduScanner(api(), selected, rig.options())
  await scanner.start()
  await scanner.done()
  return (await rig.storedAudios()).sort((a, b) => a.fileName.localeCompare(b.fileName))
}

const listings = async () =>
  (await control(standins, '/requests?path=/baidu-drive/rest/2.0/xpan/file')) as {
    query: Record<string, string>
  }[]

describe('BaiduScanner against the stand-in netdisk', () => {
  it('walks nested folders page by page and records songs only', async () => {
    const ids = await tree({
      'Music/': {
        'A/': { 'song.Mp3': { bytes: 11 }, 'Deep/': { 'b.m4a': { bytes: 13 } } },
        README: { text: 'not a song' },
        'cover.jpg': { bytes: 1 },
        'Many/': { 't{n}.wav': { bytes: 5, repeat: 100 } },
      },
    })
    const songs = await scan([{ fileId: ids['/Music'], path: '/Music' }])

    expect(songs).toHaveLength(102)
    const byName = Object.fromEntries(songs.map((s) => [s.fileName, s]))
    expect(byName.song).toMatchObject({
      id: `u${rig.account}:${md5Hex(String(ids['/Music/A/song.Mp3']))}`,
      fileId: ids['/Music/A/song.Mp3'],
      path: '/Music/A',
      fileName: 'song',
      songName: 'song',
      fileExt: 'Mp3',
      size: 11,
      audioFrom: 'BAIDU_DRIVE',
      tags: ['baidu'],
    })
    expect(typeof byName.song.fileId).toBe('number')
    expect(byName.b.path).toBe('/Music/A/Deep')
    expect(byName.t100.path).toBe('/Music/Many')
    // Exactly 100 entries: a full page, then an empty one ends the folder.
    const many = (await listings()).filter((r) => r.query.dir === '/Music/Many')
    expect(many.map((r) => r.query.start)).toEqual(['0', '100'])
  })

  it('a folder whose listing fails is abandoned; the next one is still scanned', async () => {
    await tree({ 'Ok/': { 'x.mp3': { bytes: 1 } } })
    const songs = await scan([
      { fileId: 1, path: '/Gone' },
      { fileId: 2, path: '/Ok' },
    ])
    expect(songs.map((s) => s.fileName)).toEqual(['x'])
    expect(rig.logs('warn')).toContainEqual('从百度网盘获取目录列表失败：-9')
  })

  it('a folder named with "&" and "#" is listed as one path', async () => {
    await tree({ 'Rock & Roll #1/': { 'n.mp3': { bytes: 1 } } })
    const songs = await scan([{ fileId: 1, path: '/Rock & Roll #1' }])
    expect(songs.map((s) => [s.fileName, s.path])).toEqual([['n', '/Rock & Roll #1']])
  })

  it('nothing selected: the scan says so and queues nothing', async () => {
    expect(await scan([])).toEqual([])
    expect(rig.logs()).toEqual(['开始刮削百度网盘', '未选择任务百度网盘文件'])
  })
})

describe('BaiduLyricFetcher against the stand-in netdisk', () => {
  const song = (fileName: string) => ({ fileName, path: '/Music' }) as AudioRecord

  it('finds the .lrc beside the song and reads it through its download link', async () => {
    rig.host.answer('plugin:http|fetch', (req: Record<string, unknown>) =>
      nodeSend(req as unknown as HttpRequest),
    )
    await tree({
      'Music/': {
        'a.mp3': { bytes: 1 },
        'a.lrc': { base64: Buffer.from([0xc4, 0xe3, 0xba, 0xc3]).toString('base64') },
        'b.mp3': { bytes: 1 },
        'b (live).lrc': { text: 'not the one' },
      },
    })
    const fetcher = new BaiduLyricFetcher(api())
    expect(await fetcher.fetchLyric(song('a'))).toBe('你好')
    await expect(fetcher.fetchLyric(song('b'))).rejects.toBe(NO_LYRIC_FILE)
    expect(await fetcher.fetchLyric(song('none'))).toBeNull()
    // The lyric download goes out as a browser would ask for it.
    const [download] = await control(standins, '/requests?path=/baidu-drive/file/*')
    expect(download.headers.referer).toBe('https://pan.baidu.com/')
    expect(download.headers['user-agent']).toMatch(/^Mozilla\/5\.0/)
  })
})
