import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge, type HttpRequest, type HttpResponse } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { BaiduDriveApi } from '../../src/services/drives/baidu/api'
import type { BaiduDriveAuth } from '../../src/models/records'

/** One scripted exchange: no answer at all, or a JSON body. */
type Exchange = 'no answer' | Record<string, unknown>

function response(body: unknown): HttpResponse {
  return {
    status: 200,
    statusText: 'OK',
    url: '',
    headers: [],
    body: Buffer.from(JSON.stringify(body)).toString('base64'),
  }
}

const file = { fs_id: 42, path: '/M/a.mp3', server_filename: 'a.mp3', isdir: 0, size: 7 }
const ok = { errno: 0, list: [{ ...file, dlink: 'https://d.test/file/x?fid=42' }] }

function rig(script: Exchange[], refresh: () => Promise<void> = async () => {}) {
  const host = new FakeHost()
  setBridge(host)
  let auth: BaiduDriveAuth = {
    access_token: 'at-0',
    refresh_token: 'rt-0',
    expires_in: 2592000,
    scope: 'basic,netdisk',
  }
  const r = {
    sent: [] as URL[],
    agents: [] as string[],
    refreshes: 0,
    host,
    api: new BaiduDriveApi({
      baseUrl: () => 'http://pan.test/',
      auth: () => auth,
      refreshAccessToken: async () => {
        r.refreshes++
        await refresh()
        auth = { ...auth, access_token: `at-${r.refreshes}` }
      },
      send: async (req: HttpRequest) => {
        r.sent.push(new URL(req.url))
        r.agents.push(req.headers!.find(([k]) => k === 'User-Agent')![1])
        const next = script.shift()
        if (next === undefined) throw new Error('unscripted request')
        if (next === 'no answer') throw new Error('Connection refused')
        return response(next)
      },
    }),
  }
  return r
}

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

type Op = 'listFile' | 'getDownloadUrl' | 'openFile' | 'search'
const call = (api: BaiduDriveApi, op: Op): Promise<unknown> =>
  op === 'listFile'
    ? api.listFile('/M', 0)
    : op === 'search'
      ? api.search('a', '/M')
      : op === 'getDownloadUrl'
        ? api.getDownloadUrl(42)
        : api.openFile(42)

const GIVE_UP: Record<Op, string> = {
  listFile: '无法获取百度网盘文件列表',
  getDownloadUrl: '无法获取百度文件下载地址',
  openFile: '无法获取百度文件下载地址',
  search: '无法获取百度文件',
}

describe('errno handling per call', () => {
  const ops: Op[] = ['listFile', 'getDownloadUrl', 'openFile', 'search']
  // [errno, renews for this call, outcome]
  const table: [number, (op: Op) => boolean][] = [
    [31045, () => true],
    [-6, (op) => op !== 'search'],
    [111, () => false],
    [2, () => false],
  ]
  for (const op of ops) {
    for (const [errno, renews] of table) {
      it(`${op}: errno ${errno} ${renews(op) ? 'renews the token and repeats' : 'fails with the number'}`, async () => {
        const r = rig([{ errno }, ok])
        const { value, error } = await settle(call(r.api, op))
        if (renews(op)) {
          expect(error).toBeUndefined()
          expect(value).toBeDefined()
          expect(r.refreshes).toBe(1)
          expect(r.sent.map((u) => u.searchParams.get('access_token'))).toEqual(['at-0', 'at-1'])
        } else {
          expect(error).toBe(errno)
          expect(r.refreshes).toBe(0)
          expect(r.sent).toHaveLength(1)
        }
      })
    }
    it(`${op}: a renewal that fails ends the call with its failure`, async () => {
      const r = rig([{ errno: 31045 }], async () => {
        throw '未知异常'
      })
      expect((await settle(call(r.api, op))).error).toBe('未知异常')
    })
    it(`${op}: three attempts with 1 s pauses, then its give-up text`, async () => {
      const r = rig(['no answer', 'no answer', 'no answer'])
      const started = Date.now()
      expect((await settle(call(r.api, op))).error).toBe(GIVE_UP[op])
      expect(r.sent).toHaveLength(3)
      expect(Date.now() - started).toBe(2000)
    })
  }

  it('token expiries count as attempts: three in a row give up', async () => {
    const r = rig([{ errno: -6 }, { errno: -6 }, { errno: -6 }, ok])
    expect((await settle(r.api.listFile('/', 0))).error).toBe('无法获取百度网盘文件列表')
    expect(r.refreshes).toBe(3)
  })
})

describe('requests', () => {
  it('GETs with the netdisk User-Agent, the token in the query and values encoded', async () => {
    const r = rig([
      { errno: 0, list: [file] },
      { errno: 0, list: [] },
    ])
    expect(await r.api.listFile('/Rock & Roll #1', 100)).toEqual([file])
    await r.api.search('a?b', '/M')
    const [list, search] = r.sent
    expect(list.pathname).toBe('/rest/2.0/xpan/file')
    expect(Object.fromEntries(list.searchParams)).toEqual({
      method: 'list',
      access_token: 'at-0',
      dir: '/Rock & Roll #1',
      start: '100',
      limit: '100',
    })
    expect(search.searchParams.get('key')).toBe('[a?b]')
    expect(r.agents).toEqual(['pan.baidu.com', 'pan.baidu.com'])
  })

  it('the playable address is the dlink with the token; failures never show it', async () => {
    const r = rig([ok, 'no answer', 'no answer', 'no answer'])
    expect(await r.api.getDownloadUrl(42)).toBe('https://d.test/file/x?fid=42&access_token=at-0')
    const meta = r.sent[0]
    expect(meta.pathname).toBe('/rest/2.0/xpan/multimedia')
    expect(meta.searchParams.get('fsids')).toBe('[42]')
    expect(meta.searchParams.get('dlink')).toBe('1')
    await settle(r.api.getDownloadUrl(42))
    expect(logs(r.host).join('\n')).not.toContain('at-0')
  })
})
