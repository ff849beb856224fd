import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { AliyunDriveApi } from '../../src/services/drives/aliyun/api'
import { AliyunScanner } from '../../src/services/drives/aliyun/scanner'
import type { AliyunDriveAuth, SelectedFolder } from '../../src/models/records'
import { md5Hex } from '../../src/utils'
import type { HttpRequest } from '../../src/host'
import { openRig, type Rig } from '../scan/fixtures'
import { control, nodeSend, startStandins, stopStandins } from './standin'

let standins: Awaited<ReturnType<typeof startStandins>>
beforeAll(async () => {
  standins = await startStandins(['aliyun', 'melody'])
})
afterAll(() => stopStandins(standins))

let rig: Rig
let auth: AliyunDriveAuth
beforeEach(async () => {
  rig = await openRig()
  await control(standins, '/reset', {})
  auth = (await control(standins, '/aliyun/authorise', {})).auth
})
afterEach(() => rig.close())

const DRIVE = 'd-backup'

function api() {
  return new AliyunDriveApi({
    baseUrl: () => `${standins.url}/aliyun-drive`,
    auth: () => auth,
    refreshAccessToken: async () => {
      throw 'no renewal here'
    },
    send: nodeSend,
  })
}

async function scan(selected: SelectedFolder[]) {
  const scanner = new AliyunScanner(api(), selected, rig.options())
  await scanner.start()
  await scanner.done()
  return (await rig.storedAudios()).sort((a, b) => a.fileName.localeCompare(b.fileName))
}

async function fileIds(): Promise<Record<string, string>> {
  const { files } = await control(standins, '/aliyun/state')
  return Object.fromEntries(
    (files as { drive: string; path: string; fileId: string }[]).map((f) => [
      `${f.drive}:${f.path}`,
      f.fileId,
    ]),
  )
}

describe('AliyunScanner against the stand-in drive', () => {
  it('walks nested folders page by page and records songs only', async () => {
    await control(standins, '/aliyun/tree', {
      drives: { default: 'd-default', backup: DRIVE },
      tree: {
        [DRIVE]: {
          'Music/': {
            'a.mp3': { bytes: 11 },
            'LOUD.FLAC': { bytes: 12 },
            README: { text: 'not a song' },
            'cover.jpg': { bytes: 1 },
            'Gone.mp3': { bytes: 1, trashed: true },
            'Live/': { 'Deep/': { 'b.m4a': { bytes: 13 } } },
            'Many/': { 't{n}.wav': { bytes: 5, repeat: 120 } },
          },
        },
      },
    })
    const ids = await fileIds()
    const songs = await scan([{ fileId: ids[`${DRIVE}:/Music`], path: '/Music', driveId: DRIVE }])

    expect(songs).toHaveLength(123)
    const byName = Object.fromEntries(songs.map((s) => [s.fileName, s]))
    expect(byName.LOUD).toMatchObject({
      id: `u${rig.account}:${md5Hex(ids[`${DRIVE}:/Music/LOUD.FLAC`])}`,
      fileId: ids[`${DRIVE}:/Music/LOUD.FLAC`],
      driveId: DRIVE,
      path: '/Music',
      fileName: 'LOUD',
      songName: 'LOUD',
      fileExt: 'FLAC',
      size: 12,
      audioFrom: 'ALIYUN_DRIVE',
      tags: ['aliyun'],
    })
    expect(byName.b).toMatchObject({ path: '/Music/Live/Deep', fileExt: 'm4a' })
    expect(byName.t001.path).toBe('/Music/Many')
    expect(byName.t120).toBeDefined()
    expect(Object.keys(byName)).not.toContain('README')
    expect(Object.keys(byName)).not.toContain('Gone')
    // 120 entries at 50 a page: three listings for that folder.
    const lists = await control(standins, '/requests?path=/aliyun-drive/adrive/v1.0/openFile/list')
    expect(lists).toHaveLength(1 + 1 + 1 + 3)
  })

  it('a folder whose listing fails is abandoned; the next one is still scanned', async () => {
    await control(standins, '/aliyun/tree', {
      drives: { default: 'd-default', backup: DRIVE },
      tree: { [DRIVE]: { 'Ok/': { 'x.mp3': { bytes: 1 } } } },
    })
    const ids = await fileIds()
    const songs = await scan([
      { fileId: 'no-such-folder', path: '/Gone', driveId: DRIVE },
      { fileId: ids[`${DRIVE}:/Ok`], path: '/Ok', driveId: DRIVE },
    ])
    expect(songs.map((s) => s.fileName)).toEqual(['x'])
    expect(rig.logs('warn')).toContainEqual(
      expect.stringMatching(/^从阿里云盘获取目录列表失败：.*no-such-folder/),
    )
  })

  it('a drive root as the selection scans the whole drive', async () => {
    await control(standins, '/aliyun/tree', {
      drives: { default: 'd-default', resource: 'd-res' },
      tree: { 'd-res': { 'top.mp3': { bytes: 1 }, 'A/': { 'in.mp3': { bytes: 1 } } } },
    })
    const songs = await scan([{ fileId: 'root', path: '', driveId: 'd-res' }])
    expect(songs.map((s) => [s.fileName, s.path, s.driveId])).toEqual([
      ['in', '/A', 'd-res'],
      ['top', '', 'd-res'],
    ])
  })

  it('a rate-limited scan of a large folder waits as told and loses no page', async () => {
    await control(standins, '/aliyun/tree', {
      drives: { default: 'd-default', backup: DRIVE },
      tree: { [DRIVE]: { 'Big/': { 's{n}.mp3': { bytes: 1, repeat: 400 } } } },
    })
    await control(standins, '/aliyun/settings', {
      rateLimit: { every: 3, retryAfterMs: 100 },
    })
    const ids = await fileIds()
    const songs = await scan([{ fileId: ids[`${DRIVE}:/Big`], path: '/Big', driveId: DRIVE }])
    expect(songs).toHaveLength(400)
    const state = await control(standins, '/aliyun/state')
    expect(state.breaches).toBe(0)
    expect(rig.logs()).toContainEqual('触发限流，需等待【100】毫秒后再执行')
  })

  it('nothing selected: the scan says so and queues nothing', async () => {
    expect(await scan([])).toEqual([])
    expect(rig.logs()).toEqual(['开始刮削阿里云', '未选择任务阿里云文件'])
  })
})

describe('an expired access token', () => {
  it('is renewed through the product server once, and the calls go on with the new one', async () => {
    const { MelodyClient } = await import('../../src/services/melody/client')
    const { tokenRefresher } = await import('../../src/services/drives/aliyun/token')
    const { setStandinsOverride } = await import('../../src/services/melody/services')
    setStandinsOverride(null)
    // The product server's client goes through the host's HTTP facility.
    rig.host.answer('plugin:http|fetch', (req: Record<string, unknown>) =>
      nodeSend(req as unknown as HttpRequest),
    )
    const config: Record<string, unknown> = {
      'service.melody.baseUrl': `${standins.url}/melody`,
      'account.auth': null,
    }
    const melody = new MelodyClient({
      config: config as never,
      update: async (k, v) => void (config[k] = v),
    })
    const refresh = tokenRefresher({
      post: (path, options) => melody.post(path, options),
      loggedIn: () => false,
      auth: () => auth,
      store: async (next) => void (auth = next),
    })
    const client = new AliyunDriveApi({
      baseUrl: () => `${standins.url}/aliyun-drive`,
      auth: () => auth,
      refreshAccessToken: refresh,
      send: nodeSend,
    })
    await control(standins, '/aliyun/tree', {
      drives: { default: 'd-default', backup: DRIVE },
      tree: { [DRIVE]: { 'a.mp3': { bytes: 1 } } },
    })
    const first = auth.access_token
    await control(standins, '/aliyun/expire-tokens', {})
    const [a, b] = await Promise.all([
      client.listFile('root', DRIVE),
      client.openFile((await fileIds())[`${DRIVE}:/a.mp3`], DRIVE),
    ])
    expect(a.items?.map((i) => i.name)).toEqual(['a.mp3'])
    expect(b.size).toBe(1)
    expect(auth.access_token).not.toBe(first)
    expect(await control(standins, '/requests?path=/melody/aliyun/refresh/token')).toHaveLength(1)
  })
})
