import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { WebDAVAuth, WebDAVEntry } from '../../src/host'
import {
  adjustHref,
  connectionUrl,
  WebdavDriveApi,
  WebdavScanner,
  WebdavSource,
} from '../../src/services/drives/webdav'
import type { SelectedFolder, WebdavDriveAuth } from '../../src/models/records'
import { md5Hex } from '../../src/utils'
import { openRig, type Rig } from '../scan/fixtures'

const AUTH: WebdavDriveAuth = {
  name: '我的 WebDAV',
  protocol: 'http',
  addr: '127.0.0.1',
  port: 8080,
  username: 'u',
  password: 'p',
  path: 'dav',
}

describe('hrefs of a listing', () => {
  it.each([
    ['percent-encoded Chinese', '/dav/%E9%9F%B3%E4%B9%90/%E6%AD%8C.mp3', '/音乐/歌.mp3'],
    ['a space', '/dav/My%20Music/', '/My Music/'],
    ['"#" and "?"', '/dav/a%23b/c%3Fd.mp3', '/a#b/c?d.mp3'],
    ['"%25"', '/dav/100%25/x.mp3', '/100%/x.mp3'],
    ['the base folder itself', '/dav/', '/'],
    ['an absolute URL', 'http://127.0.0.1:8080/dav/Music/a.mp3', '/Music/a.mp3'],
    ['a name that starts like the base', '/davinci/a.mp3', '/davinci/a.mp3'],
    ['an href outside the base', '/other/dav/a.mp3', '/other/dav/a.mp3'],
    ['a malformed escape', '/dav/bad%E9.mp3', null],
    ['a lone "%"', '/dav/100%/x.mp3', null],
  ])('%s', (_, href, expected) => {
    expect(adjustHref(href, 'dav')).toBe(expected)
  })

  it('are decoded without a base path, and a nested base path is cut whole', () => {
    expect(adjustHref('/Music/a%20b.mp3', '')).toBe('/Music/a b.mp3')
    expect(adjustHref('/remote.php/dav/files/u/A/', '/remote.php/dav/files/u/')).toBe('/A/')
  })

  it('the connection address joins protocol, address, port and base path', () => {
    expect(connectionUrl(AUTH)).toBe('http://127.0.0.1:8080/dav')
    expect(connectionUrl({ ...AUTH, path: '/dav/' })).toBe('http://127.0.0.1:8080/dav/')
    expect(connectionUrl({ ...AUTH, path: '' })).toBe('http://127.0.0.1:8080/')
  })
})

// An Apache-like server: the folder itself first, hrefs absolute and escaped.
const folder = (href: string): WebDAVEntry => ({
  Folder: {
    href,
    last_modified: '',
    quota_used_bytes: null,
    quota_available_bytes: null,
    tag: null,
    address_book: false,
  },
})
const file = (href: string, size: number): WebDAVEntry => ({
  File: { href, last_modified: '', content_length: size, content_type: 'audio/mpeg', tag: null },
})

const SERVER: Record<string, WebDAVEntry[]> = {
  '/': [folder('/dav/'), folder('/dav/%E9%9F%B3%E4%B9%90/'), file('/dav/top.MP3', 5)],
  '/%E9%9F%B3%E4%B9%90/': [
    folder('/dav/%E9%9F%B3%E4%B9%90/'),
    file('/dav/%E9%9F%B3%E4%B9%90/%E6%AD%8C%20%231.flac', 7),
    file('/dav/%E9%9F%B3%E4%B9%90/cover.jpg', 1),
    file('/dav/%E9%9F%B3%E4%B9%90/bad%E9.mp3', 1),
    folder('/dav/%E9%9F%B3%E4%B9%90/Live/'),
  ],
  '/%E9%9F%B3%E4%B9%90/Live/': [
    folder('/dav/%E9%9F%B3%E4%B9%90/Live/'),
    file('/dav/%E9%9F%B3%E4%B9%90/Live/x.m4a', 3),
  ],
}

function api(auth: WebdavDriveAuth | null = AUTH) {
  const asked: { path: string; auth: WebDAVAuth }[] = []
  const client = new WebdavDriveApi({
    auth: () => auth,
    list: async (path, a) => {
      asked.push({ path, auth: a })
      return SERVER[path] ?? []
    },
  })
  return { client, asked }
}

describe('WebdavDriveApi.listFile', () => {
  it('unwraps members, leaves out the folder itself and malformed hrefs', async () => {
    const { client, asked } = api()
    expect(await client.listFile('/音乐/')).toEqual([
      { href: '/音乐/歌 #1.flac', name: '歌 #1.flac', isdir: false, content_length: 7 },
      { href: '/音乐/cover.jpg', name: 'cover.jpg', isdir: false, content_length: 1 },
      { href: '/音乐/Live/', name: 'Live', isdir: true },
    ])
    expect(asked).toEqual([
      {
        path: '/%E9%9F%B3%E4%B9%90/',
        auth: { url: 'http://127.0.0.1:8080/dav', username: 'u', password: 'p' },
      },
    ])
  })

  it('without a user name asks anonymously; without a connection lists nothing', async () => {
    const anonymous = api({ ...AUTH, username: '', password: '' })
    await anonymous.client.listFile('/')
    expect(anonymous.asked[0].auth).toEqual({
      url: 'http://127.0.0.1:8080/dav',
      username: null,
      password: null,
    })
    const none = api(null)
    expect(await none.client.listFile('/')).toEqual([])
    expect(none.asked).toEqual([])
  })
})

describe('WebdavScanner', () => {
  let rig: Rig
  beforeEach(async () => {
    rig = await openRig()
  })
  afterEach(() => rig.close())

  async function scan(selected: SelectedFolder[]) {
    const scanner = new WebdavScanner(api().client, selected, rig.options())
    await scanner.start()
    await scanner.done()
    return (await rig.storedAudios()).sort((a, b) => a.fileName.localeCompare(b.fileName))
  }

  it('walks nested folders once each and records songs by their adjusted href', async () => {
    const songs = await scan([{ fileId: 'home', path: '/' }])
    expect(songs.map((s) => [s.fileName, s.fileExt, s.path, s.size])).toEqual([
      ['top', 'MP3', '/', 5],
      ['x', 'm4a', '/音乐/Live/', 3],
      ['歌 #1', 'flac', '/音乐/', 7],
    ])
    const song = songs.find((s) => s.fileName === '歌 #1')!
    expect(song).toMatchObject({
      fileId: md5Hex('/音乐/歌 #1.flac'),
      id: `u${rig.account}:${md5Hex('/音乐/歌 #1.flac')}`,
      audioFrom: 'WEBDAV_DRIVE',
      tags: ['webdav'],
    })
  })

  it('nothing selected: the scan says so and queues nothing', async () => {
    expect(await scan([])).toEqual([])
    expect(rig.logs()).toEqual(['开始刮削webdav', '未选择任务webdav文件'])
  })
})

describe('WebdavSource', () => {
  function source(answer: boolean | 'fails') {
    const config: Record<string, unknown> = {
      'audio.source.remoteSource.webdavDrive.auth': { ...AUTH, addr: 'old.example' },
    }
    const s = new WebdavSource({
      config: () => config as never,
      updateConfig: async (k, v) => void (config[k] = v),
      deleteConfigByKeys: async (keys) => keys.forEach((k) => delete config[k]),
      ping: async () => {
        if (answer === 'fails') throw new Error('no host')
        return answer
      },
      scan: () => {},
      reportSelection: async () => {},
    })
    return { s, config }
  }

  it.each([
    [true, 'new.example'],
    [false, 'old.example'],
    ['fails' as const, 'old.example'],
  ])('a connection test answering %s leaves the record at %s', async (answer, addr) => {
    const { s } = source(answer)
    expect(await s.connect({ ...AUTH, addr: 'new.example' })).toBe(answer === true)
    expect(s.auth()?.addr).toBe(addr)
  })

  it('confirming stores the selection and keeps the connection; leaving forgets both', async () => {
    const { s, config } = source(true)
    await s.confirm([{ fileId: 'Live', path: '/音乐/Live/' }])
    expect(config['audio.source.remoteSource.webdavDrive.selected']).toEqual([
      { fileId: 'Live', path: '/音乐/Live/' },
    ])
    expect(s.auth()).not.toBeNull()
    await s.leave()
    expect(Object.keys(config)).toEqual([])
  })
})
