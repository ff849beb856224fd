import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge, type HttpRequest, type HttpResponse } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { AliyunDriveApi, GONE } from '../../src/services/drives/aliyun/api'
import type { AliyunDriveAuth } from '../../src/models/records'

/** One scripted exchange: no answer at all, or a status with a JSON body and headers. */
type Exchange = 'no answer' | { status?: number; body: unknown; headers?: [string, string][] }

const ok = (body: unknown): Exchange => ({ body })
const code = (c: string, message?: string, headers?: [string, string][]): Exchange => ({
  status: 400,
  body: message === undefined ? { code: c } : { code: c, message },
  headers,
})

function response(x: Exclude<Exchange, 'no answer'>): HttpResponse {
  return {
    status: x.status ?? 200,
    statusText: '',
    url: '',
    headers: x.headers ?? [],
    body: Buffer.from(JSON.stringify(x.body)).toString('base64'),
  }
}

interface Rig {
  api: AliyunDriveApi
  sent: { at: number; url: string; token: string; body: Record<string, unknown> }[]
  refreshes: number
  host: FakeHost
}

function rig(script: Exchange[], refresh: () => Promise<void> = async () => {}): Rig {
  const host = new FakeHost()
  setBridge(host)
  let auth: AliyunDriveAuth = { access_token: 'at-0', refresh_token: 'rt-0', expires_in: 7200 }
  const r: Rig = {
    sent: [],
    refreshes: 0,
    host,
    api: new AliyunDriveApi({
      baseUrl: () => 'http://drive.test/',
      auth: () => auth,
      refreshAccessToken: async () => {
        r.refreshes++
        await refresh()
        auth = { ...auth, access_token: `at-${r.refreshes}` }
      },
      send: async (req: HttpRequest) => {
        const token = req.headers!.find(([k]) => k === 'Authorization')![1]
        r.sent.push({ at: Date.now(), url: req.url, token, body: JSON.parse(req.body!) })
        const next = script.shift()
        if (next === undefined) throw new Error('unscripted request')
        if (next === 'no answer') throw new Error('Connection refused')
        return response(next)
      },
    }),
  }
  return r
}

/** Runs an operation to its end under fake timers; its outcome as value or failure. */
async function settle<T>(p: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  const outcome = p.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  )
  await vi.runAllTimersAsync()
  return outcome
}

const logs = (host: FakeHost) => host.callsOf('plugin:log|log').map((c) => c.args.message as string)

beforeEach(() => {
  vi.useFakeTimers({ now: 0 })
})
afterEach(() => {
  vi.useRealTimers()
})

type Op = 'listFile' | 'getDownloadUrl' | 'openFile' | 'getByPath'
const call = (api: AliyunDriveApi, op: Op): Promise<unknown> =>
  op === 'listFile'
    ? api.listFile('root', 'd1')
    : op === 'getByPath'
      ? api.getByPath('/a/b.lrc', 'd1')
      : api[op]('f1', 'd1')

describe('the retry frame', () => {
  // [operation, answers, expected value or failure, request times (ms)]
  const table: [string, Op, Exchange[], { value?: unknown; error?: unknown }, number[]][] = [
    [
      'listing answers the page',
      'listFile',
      [ok({ items: [], next_marker: 'm' })],
      { value: { items: [], next_marker: 'm' } },
      [0],
    ],
    [
      'address answers the url',
      'getDownloadUrl',
      [ok({ url: 'http://x/f1' })],
      { value: 'http://x/f1' },
      [0],
    ],
    ['address without url', 'getDownloadUrl', [ok({})], { error: '未知异常' }, [0]],
    [
      'detail answers the record',
      'openFile',
      [ok({ file_id: 'f1', size: 9 })],
      { value: { file_id: 'f1', size: 9 } },
      [0],
    ],
    [
      'detail of a trashed file',
      'openFile',
      [ok({ file_id: 'f1', trashed: true })],
      { error: GONE },
      [0],
    ],
    [
      'path lookup of a trashed file',
      'getByPath',
      [ok({ file_id: 'f1', trashed: true })],
      { error: GONE },
      [0],
    ],
    [
      'missing parent folder',
      'listFile',
      [code('NotFound.ParentFileId', 'parent gone')],
      { error: 'parent gone' },
      [0],
    ],
    [
      'address in the recycle bin',
      'getDownloadUrl',
      [code('ForbiddenFileInTheRecycleBin', 'x')],
      { error: GONE },
      [0],
    ],
    [
      'address of a deleted file',
      'getDownloadUrl',
      [code('NotFound.File', 'x')],
      { error: GONE },
      [0],
    ],
    ['detail of a deleted file', 'openFile', [code('NotFound.File', 'x')], { error: GONE }, [0]],
    [
      'path lookup of a missing file',
      'getByPath',
      [code('NotFound.File', 'x')],
      { error: GONE },
      [0],
    ],
    [
      'a deleted file met by a listing keeps the message',
      'listFile',
      [code('NotFound.File', 'nf')],
      { error: 'nf' },
      [0],
    ],
    [
      'recycle bin met by a detail keeps the message',
      'openFile',
      [code('ForbiddenFileInTheRecycleBin', 'bin')],
      { error: 'bin' },
      [0],
    ],
    [
      'another code with a message',
      'getDownloadUrl',
      [code('Forbidden', 'no way')],
      { error: 'no way' },
      [0],
    ],
    ['another code without a message', 'listFile', [code('Oops')], { error: '未知异常' }, [0]],
    [
      'rate limit outside listings is another code',
      'openFile',
      [code('TooManyRequests', 'slow down', [['x-retry-after', '500']])],
      { error: 'slow down' },
      [0],
    ],
    [
      'rate limit: waits 500 + 1000 ms and repeats',
      'listFile',
      [code('TooManyRequests', 'x', [['X-Retry-After', '500']]), ok({ items: [] })],
      { value: { items: [] } },
      [0, 1500],
    ],
    [
      'rate limit without a wait time',
      'listFile',
      [code('TooManyRequests', 'x')],
      { error: 'not found wait time' },
      [0],
    ],
    [
      'no answer, then an answer',
      'getDownloadUrl',
      ['no answer', ok({ url: 'u' })],
      { value: 'u' },
      [0, 1000],
    ],
    [
      'three times no answer: two waits, then the give-up text',
      'getDownloadUrl',
      ['no answer', 'no answer', 'no answer'],
      { error: '无法获取阿里云文件下载地址' },
      [0, 1000, 2000],
    ],
    [
      'three times no answer for a listing',
      'listFile',
      ['no answer', 'no answer', 'no answer'],
      { error: '无法获取阿里云文件列表' },
      [0, 1000, 2000],
    ],
    [
      'three times no answer for a detail',
      'openFile',
      ['no answer', 'no answer', 'no answer'],
      { error: '无法获取阿里云文件详情' },
      [0, 1000, 2000],
    ],
    [
      'an unreadable answer counts as none',
      'getByPath',
      [{ status: 502, body: 'gateway' }, ok({ file_id: 'f' })],
      { value: { file_id: 'f' } },
      [0, 1000],
    ],
    [
      'expired token: renewed and repeated at once',
      'openFile',
      [code('AccessTokenExpired'), ok({ file_id: 'f1' })],
      { value: { file_id: 'f1' } },
      [0, 0],
    ],
    [
      'expiry and no answer share the three attempts',
      'listFile',
      [code('AccessTokenExpired'), 'no answer', code('AccessTokenExpired')],
      { error: '无法获取阿里云文件列表' },
      [0, 0, 1000],
    ],
  ]

  it.each(table)('%s', async (_name, op, script, expected, times) => {
    const r = rig(script)
    expect(await settle(call(r.api, op))).toEqual(expected)
    expect(r.sent.map((s) => s.at)).toEqual(times)
  })

  it('sends the request the platform expects, with the token renewed after expiry', async () => {
    const r = rig([code('AccessTokenExpired'), ok({ items: [] }), ok({ items: [] })])
    await settle(r.api.listFile('folder-7', 'drive-1'))
    await settle(r.api.listFile('folder-7', 'drive-1', 'next-2'))
    expect(r.sent.map((s) => [s.url, s.token])).toEqual([
      ['http://drive.test/adrive/v1.0/openFile/list', 'Bearer at-0'],
      ['http://drive.test/adrive/v1.0/openFile/list', 'Bearer at-1'],
      ['http://drive.test/adrive/v1.0/openFile/list', 'Bearer at-1'],
    ])
    expect(r.sent[0].body).toEqual({
      drive_id: 'drive-1',
      parent_file_id: 'folder-7',
      type: 'all',
      limit: 50,
    })
    expect(r.sent[2].body).toMatchObject({ marker: 'next-2' })
  })

  it('a renewal that fails ends the call with its failure', async () => {
    const r = rig([code('AccessTokenExpired')], async () => {
      throw '未知异常: renewal refused'
    })
    expect(await settle(r.api.getDownloadUrl('f1', 'd1'))).toEqual({
      error: '未知异常: renewal refused',
    })
    expect(r.sent).toHaveLength(1)
  })

  it('logs each retry and the rate-limit waits in the program words', async () => {
    const r = rig([
      'no answer',
      code('TooManyRequests', 'x', [['x-retry-after', '500']]),
      ok({ items: [] }),
    ])
    await settle(r.api.listFile('root', 'd1'))
    expect(logs(r.host)).toEqual([
      '发送请求获取阿里云文件列表失败：Connection refused, 开始第【1】次重试',
      '触发限流，需等待【500】毫秒后再执行',
      '已等待【1500】毫秒，开始继续刮削',
    ])
  })

  it('a long rate-limited listing keeps waiting as told and loses no page', async () => {
    const limited = () => code('TooManyRequests', 'x', [['x-retry-after', '200']])
    const r = rig([limited(), limited(), limited(), limited(), ok({ items: [{ name: 'a' }] })])
    expect(await settle(r.api.listFile('root', 'd1'))).toEqual({
      value: { items: [{ name: 'a' }] },
    })
    expect(r.sent.map((s) => s.at)).toEqual([0, 1200, 2400, 3600, 4800])
  })
})
