// The Baidu Netdisk and WebDAV views on the fake host: the Baidu row, its deep link and its
// chooser; the WebDAV form's checks and test result, and its chooser with "." and "..".
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

const BAIDU = 'audio.source.remoteSource.baiduDrive'
const WEBDAV = 'audio.source.remoteSource.webdavDrive'
const GUEST = { accountId: 'guest', username: 'Guest', uuid: 'guest' }
const BAIDU_AUTH = { access_token: 'at', refresh_token: 'rt', expires_in: 2592000, scope: 'basic' }

async function open(path, settings = {}, script = null) {
  const page = await openPage(browser, '/', {
    stores: { [STORE]: { ver: 0, theme: 'DARK', account: GUEST, ...settings } },
  })
  await mounted(page)
  if (script)
    await page.evaluate((body) => new Function('host', body)(window.__FAKE_HOST__), script)
  await page.evaluate(
    (p) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(p),
    path,
  )
  return page
}

const stored = (page, key) =>
  page.evaluate(([path, k]) => window.__FAKE_HOST__.store(path).get(k) ?? null, [STORE, key])
const secret = (page, key) => page.evaluate((k) => window.__FAKE_HOST__.secrets.get(k) ?? null, key)
const calls = (page, cmd) =>
  page.evaluate((c) => window.__FAKE_HOST__.callsOf(c).map((x) => x.args), cmd)
const names = (page) => page.locator('.folder-chooser .entry .name').allInnerTexts()
const crumbs = (page) => page.locator('.crumb').allInnerTexts()

// The fake netdisk: "/" holds "Music" and exactly 100 files; "/Music" holds "Live".
const FAKE_NETDISK = `
  const entry = (path, isdir, fs_id) => ({ path, isdir, fs_id, server_filename: path.split('/').pop(), size: 1 })
  const folders = {
    '/': [entry('/Music', 1, 1), ...Array.from({ length: 99 }, (_, i) => entry('/n' + i + '.mp3', 0, 100 + i))],
    '/Music': [entry('/Music/Live', 1, 2)],
    '/Music/Live': [],
  }
  host.answer('plugin:http|fetch', ({ url }) => {
    const q = new URL(url).searchParams
    const all = folders[q.get('dir')] ?? []
    const start = Number(q.get('start'))
    const json = { errno: 0, list: all.slice(start, start + Number(q.get('limit'))) }
    return { status: 200, statusText: 'OK', url, headers: [], body: btoa(JSON.stringify(json)) }
  })
`

describe('Baidu Netdisk', () => {
  const deployment = {
    [`${BAIDU}.clientId`]: 'abcDEF0123456789abcDEF0123456789',
    'service.baiduDrive.oauthUrl': 'https://openapi.test',
    'service.melody.baiduRedirectUrl': 'https://api.test/melody/baidu',
  }
  const emitLink = (page, l) =>
    page.evaluate((u) => window.__FAKE_HOST__.emit('deep-link://new-url', [u]), l)
  const GOOD =
    'orvalin://authorized_baidu_drive?access_token=A&refresh_token=R&expires_in=2592000&scope=basic+netdisk'

  it('the row opens the authorisation page; only the awaited link is taken and opens the chooser', async () => {
    const page = await open('/settings', deployment, FAKE_NETDISK)
    await page.waitForSelector('[data-testid="settings-page"]')
    await emitLink(page, GOOD) // nothing asked yet: ignored
    await page.click('[data-source="baidu"]')
    await page.waitForFunction(
      () => window.__FAKE_HOST__.callsOf('plugin:opener|open_url').length > 0,
    )
    const opened = new URL((await calls(page, 'plugin:opener|open_url'))[0].url)
    assert.equal(opened.origin + opened.pathname, 'https://openapi.test/oauth/2.0/authorize')
    assert.equal(opened.searchParams.get('redirect_uri'), 'https://api.test/melody/baidu')
    assert.equal(opened.searchParams.get('device_id'), 'app.orvalin')
    assert.equal(await secret(page, `${BAIDU}.auth`), null)

    await emitLink(page, GOOD.replace('expires_in=2592000', 'expires_in=soon'))
    await emitLink(page, GOOD)
    await page.waitForSelector('[data-view="Folder"]')
    assert.equal(await page.evaluate(() => location.pathname), '/baiduDriveFolder')
    assert.deepEqual(JSON.parse(await secret(page, `${BAIDU}.auth`)), {
      access_token: 'A',
      refresh_token: 'R',
      expires_in: 2592000,
      scope: 'basic netdisk',
    })
    await page.close()
  })

  it('pages by offset until an empty page, keeps ticks across folders, confirms paths and fs_ids', async () => {
    const earlier = { fileId: 7, path: '/Elsewhere' }
    const page = await open(
      '/baiduDriveFolder',
      { [`${BAIDU}.selected`]: [earlier], 'service.baiduDrive.baseUrl': 'http://pan.test' },
      FAKE_NETDISK,
    )
    await page.waitForSelector('.entry[data-path="/Music"]')
    const list = page.locator('[data-testid="paged-scroll"]')
    while (!(await page.locator('[data-testid="list-end"]').count())) {
      await list.evaluate((el) => (el.scrollTop = el.scrollHeight))
      await page.waitForTimeout(100)
    }
    assert.equal(await page.locator('.folder-chooser .entry').count(), 100)
    assert.ok(await page.locator('.entry[data-path="/n0.mp3"] .el-checkbox.is-disabled').count())
    const starts = (await calls(page, 'plugin:http|fetch')).map((c) =>
      new URL(c.url).searchParams.get('start'),
    )
    // A folder of exactly 100 entries needs a second, empty page to end its list.
    assert.deepEqual(starts, ['0', '100'])

    await page.click('.entry[data-path="/Music"] .name')
    await page.waitForSelector('.entry[data-path="/Music/Live"]')
    assert.deepEqual(await crumbs(page), ['home', 'Music'])
    await page.locator('.entry[data-path="/Music/Live"] .el-checkbox').click()
    await page.click('.crumb[data-path="/"]')
    await page.waitForSelector('.entry[data-path="/Music"]')
    assert.deepEqual(await crumbs(page), ['home'])
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => location.pathname === '/audio')
    assert.deepEqual(await stored(page, `${BAIDU}.selected`), [
      earlier,
      { fileId: 2, path: '/Music/Live' },
    ])
    await page.close()
  })

  it('"登出" forgets the selection and the authorisation', async () => {
    const page = await open(
      '/baiduDriveFolder',
      { [`${BAIDU}.auth`]: BAIDU_AUTH, [`${BAIDU}.selected`]: [{ fileId: 1, path: '/Music' }] },
      FAKE_NETDISK,
    )
    await page.click('[data-testid="leave"]')
    await page.waitForFunction(() => location.pathname === '/settings')
    assert.equal(await stored(page, `${BAIDU}.selected`), null)
    assert.equal(await secret(page, `${BAIDU}.auth`), null)
    await page.close()
  })

  it('a confirm that cannot be stored shows why and stays on the chooser', async () => {
    const page = await open('/baiduDriveFolder', { [`${BAIDU}.auth`]: BAIDU_AUTH }, FAKE_NETDISK)
    await page.evaluate(() =>
      window.__FAKE_HOST__.answer('plugin:store|set', () => {
        throw '磁盘已满'
      }),
    )
    await page.click('[data-testid="confirm"]')
    await page
      .locator('.el-message--error', { hasText: '保存百度网盘选择失败：磁盘已满' })
      .waitFor()
    assert.equal(await page.evaluate(() => location.pathname), '/baiduDriveFolder')
    await page.close()
  })
})

// A fake server: "/" holds "A" and a file, "/A/" holds "B" (hrefs as Apache sends them).
const FAKE_DAV = `
  const folder = (href) => ({ Folder: { href, last_modified: '', quota_used_bytes: null, quota_available_bytes: null, tag: null, address_book: false } })
  const file = (href) => ({ File: { href, last_modified: '', content_length: 1, content_type: 'audio/mpeg', tag: null } })
  const tree = {
    '/': [folder('/dav/'), folder('/dav/A/'), file('/dav/x.mp3')],
    '/A/': [folder('/dav/A/'), folder('/dav/A/B%20%231/')],
    '/A/B%20%231/': [folder('/dav/A/B%20%231/')],
  }
  host.answer('list_file_by_webdav', ({ listFile }) => tree[listFile.path] ?? [])
  host.answer('ping_by_webdav', ({ auth }) => auth.password === 'right')
`

describe('WebDAV', () => {
  const field = (page, k) =>
    page.locator(`input[data-testid="${k}"], [data-testid="${k}"] input`).first()
  const fill = async (page, fields) => {
    for (const [k, v] of Object.entries(fields)) await field(page, k).fill(v)
  }
  const toast = (page) => page.locator('.el-message').last().innerText()

  it('the form checks its fields, keeps a refused connection out and stores an accepted one in the secret store', async () => {
    const page = await open('/webDAVAuth', {}, FAKE_DAV)
    await page.waitForSelector('[data-view="Auth"]')
    assert.equal(await field(page, 'name').inputValue(), '我的 WebDAV')
    assert.equal(await field(page, 'port').inputValue(), '443')
    assert.equal(await field(page, 'path').inputValue(), 'dav')
    assert.equal(await field(page, 'addr').inputValue(), '')

    await page.click('[data-testid="confirm"]')
    assert.equal(await toast(page), '请输入地址')
    await fill(page, { addr: 'dav.test', port: '70000' })
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length >= 2)
    assert.match(await toast(page), /端口/)
    assert.deepEqual(await calls(page, 'ping_by_webdav'), [])

    await page
      .locator('[data-testid="protocol"] .el-radio')
      .filter({ hasText: 'http' })
      .last()
      .click()
    await fill(page, { port: '8080', username: 'me', password: 'wrong' })
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('ping_by_webdav').length === 1)
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.el-message')].some((m) => m.innerText === '连接信息无效'),
    )
    assert.deepEqual((await calls(page, 'ping_by_webdav'))[0].auth, {
      url: 'http://dav.test:8080/dav',
      username: 'me',
      password: 'wrong',
    })
    assert.equal(await secret(page, `${WEBDAV}.auth`), null)

    await fill(page, { password: 'right' })
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => location.pathname === '/webdavDriveFolder')
    assert.deepEqual(JSON.parse(await secret(page, `${WEBDAV}.auth`)), {
      name: '我的 WebDAV',
      protocol: 'http',
      addr: 'dav.test',
      port: 8080,
      username: 'me',
      password: 'right',
      path: 'dav',
    })
    // The plain settings file never holds the password.
    assert.equal(await stored(page, `${WEBDAV}.auth`), null)
    await page.close()
  })

  it('the chooser lists ".", ".." and sub-folders only; ticks "." and a sub-folder; "登出" forgets all', async () => {
    const auth = {
      name: 'n',
      protocol: 'http',
      addr: 'dav.test',
      port: 80,
      username: '',
      password: '',
      path: 'dav',
    }
    const page = await open('/webdavDriveFolder', { [`${WEBDAV}.auth`]: auth }, FAKE_DAV)
    await page.waitForSelector('.entry[data-path="/A/"]')
    assert.deepEqual(await names(page), ['.', 'A'])
    await page.click('.entry[data-path="/A/"] .name')
    await page.waitForSelector('.entry[data-path="/A/B #1/"]')
    assert.deepEqual(await names(page), ['.', '..', 'B #1'])
    assert.deepEqual(await crumbs(page), ['home', 'A'])
    await page.locator('.entry[data-path="/A/B #1/"] .el-checkbox').click()
    // ".." is the folder before: opening it cuts the trail back.
    await page.locator('.entry .name', { hasText: /^\.\.$/ }).click()
    await page.waitForFunction(() => document.querySelectorAll('.crumb').length === 1)
    await page.locator('.entry', { hasText: /^\.$/ }).locator('.el-checkbox').click()
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => location.pathname === '/audio')
    assert.deepEqual(await stored(page, `${WEBDAV}.selected`), [
      { fileId: 'B #1', path: '/A/B #1/' },
      { fileId: 'home', path: '/' },
    ])
    const kept = (await secret(page, `${WEBDAV}.auth`)) ?? (await stored(page, `${WEBDAV}.auth`))
    assert.ok(kept, 'the connection stays')

    await page.evaluate(() =>
      document
        .querySelector('#app')
        .__vue_app__.config.globalProperties.$router.push('/webdavDriveFolder'),
    )
    await page.click('[data-testid="leave"]')
    await page.waitForFunction(() => location.pathname === '/settings')
    assert.equal(await stored(page, `${WEBDAV}.selected`), null)
    assert.equal(await secret(page, `${WEBDAV}.auth`), null)
    await page.close()
  })
})
