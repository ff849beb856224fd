// The .lrc beside a drive song, read through the stand-in drive and the host's HTTP.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { AliyunDriveApi } from '../../src/services/drives/aliyun/api'
import { AliyunLyricFetcher } from '../../src/services/drives/aliyun/lyric-fetcher'
import type { AliyunDriveAuth, AudioRecord } from '../../src/models/records'
import { withRealHttp } from '../account/standins'
import { control, nodeSend, startStandins, stopStandins } from './standin'

let standins: Awaited<ReturnType<typeof startStandins>>
beforeAll(async () => {
  standins = await startStandins(['aliyun', 'melody'])
})
afterAll(() => stopStandins(standins))

const DRIVE = 'd-backup'
// "早上好" in GBK: an older Chinese tool's lyric file.
const GBK_LINE = Buffer.from([0xd4, 0xe7, 0xc9, 0xcf, 0xba, 0xc3]).toString('base64')

let host: FakeHost
let fetcher: AliyunLyricFetcher
beforeEach(async () => {
  host = withRealHttp(new FakeHost())
  setBridge(host)
  await control(standins, '/reset', {})
  await control(standins, '/aliyun/tree', {
    drives: { default: 'd-default', backup: DRIVE, resource: 'd-resource' },
    tree: {
      [DRIVE]: {
        'Music/': {
          'Morning.wav': { bytes: 100 },
          'Morning.lrc': { text: '[00:01.00]早上好\n[00:05.00]第二行\n' },
          'Old.mp3': { bytes: 100 },
          'Old.lrc': { base64: GBK_LINE },
          'Bare.mp3': { bytes: 100 },
        },
      },
    },
  })
  const auth: AliyunDriveAuth = (await control(standins, '/aliyun/authorise', {})).auth
  fetcher = new AliyunLyricFetcher(
    new AliyunDriveApi({
      baseUrl: () => `${standins.url}/aliyun-drive`,
      auth: () => auth,
      refreshAccessToken: async () => {
        throw 'no renewal here'
      },
      send: nodeSend,
    }),
  )
})
afterEach(() => setBridge(null))

const song = (fileName: string) =>
  ({ fileName, path: '/Music', driveId: DRIVE, audioFrom: 'ALIYUN_DRIVE' }) as AudioRecord

describe('AliyunLyricFetcher', () => {
  it.each([
    ['a UTF-8 file', 'Morning', '[00:01.00]早上好\n[00:05.00]第二行\n'],
    ['a GBK file', 'Old', '早上好'],
  ])('reads %s beside the song', async (_name, fileName, text) => {
    expect(await fetcher.fetchLyric(song(fileName))).toBe(text)
    const asked = await control(
      standins,
      '/requests?path=/aliyun-drive/adrive/v1.0/openFile/get_by_path',
    )
    expect(asked.at(-1).body).toMatchObject({
      file_path: `/Music/${fileName}.lrc`,
      drive_id: DRIVE,
    })
  })

  it("a song without a lyric file fails with the drive's text, so the next source is asked", async () => {
    await expect(fetcher.fetchLyric(song('Bare'))).rejects.toBeTruthy()
    expect(host.callsOf('plugin:http|fetch').some((c) => String(c.args.url).includes('.lrc'))).toBe(
      false,
    )
  })

  it('an expired download address gives no lyric and logs the status, never the address', async () => {
    await control(standins, '/aliyun/faults', {
      path: '/Music/Morning.lrc',
      fault: '403',
      times: 1,
    })
    expect(await fetcher.fetchLyric(song('Morning'))).toBeNull()
    const lines = host.callsOf('plugin:log|log').map((c) => String(c.args.message))
    expect(lines).toEqual(['下载歌词失败，status=403'])
  })
})
