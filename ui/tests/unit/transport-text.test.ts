// A transport that fails with something other than a text (a host answer, a DOMException)
// still leaves its reason in the log line or the error, never "{...}" or "[object Object]".
import { afterEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { AliyunDriveApi } from '../../src/services/drives/aliyun/api'
import { hostFetch } from '../../src/services/sync'

afterEach(() => setBridge(null))

const FAILURES: [string, unknown, string][] = [
  ['a host answer', { play_status: 'ERR', msg: '无法连接服务器' }, '无法连接服务器'],
  [
    'a DOMException',
    new DOMException('The operation timed out.', 'TimeoutError'),
    'TimeoutError: The operation timed out.',
  ],
]

describe('transport failures keep their text', () => {
  it.each(FAILURES)('the drive log line of %s', async (_name, thrown, text) => {
    const host = new FakeHost()
    setBridge(host)
    let sent = 0
    const api = new AliyunDriveApi({
      baseUrl: () => 'http://drive.test/',
      auth: () => ({ access_token: 'at', refresh_token: 'rt', expires_in: 7200 }),
      refreshAccessToken: async () => {},
      send: async () => {
        if (sent++ === 0) throw thrown
        return {
          status: 200,
          statusText: '',
          url: '',
          headers: [],
          body: Buffer.from('{"items":[]}').toString('base64'),
        }
      },
      sleep: async () => {},
    })
    await api.listFile('root', 'd1')
    const lines = host.callsOf('plugin:log|log').map((c) => c.args.message)
    expect(lines[0]).toBe(`发送请求获取阿里云文件列表失败：${text}, 开始第【1】次重试`)
  })

  // The replicator expects what fetch() rejects with: an Error (a DOMException stays itself).
  it('the sync fetch rejects a host answer as a TypeError with its text', async () => {
    const host = new FakeHost()
    setBridge(host)
    host.answer('plugin:http|fetch', () => Promise.reject(FAILURES[0][1]))
    const error = await hostFetch('http://sync.test/db').catch((e: unknown) => e)
    expect(error).toBeInstanceOf(TypeError)
    expect((error as Error).message).toBe('无法连接服务器')
  })
})
