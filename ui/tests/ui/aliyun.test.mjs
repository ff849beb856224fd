import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

const ALIYUN = 'audio.source.remoteSource.aliyunDrive'
const AUTH = { access_token: 'at', refresh_token: 'rt', expires_in: 7200 }
const GUEST = { accountId: 'guest', username: 'Guest', uuid: 'guest' }

/** Loads the page with these settings, runs `script` on the fake host, then shows `path`. */
async function open(path, settings = {}, script = null) {
  const page = await openPage(browser, '/', {
    stores: { [STORE]: { ver: 0, theme: 'DARK', account: GUEST, ...settings } },
  })
  await mounted(page)
  if (script)
    await page.evaluate((body) => new Function('host', body)(window.__FAKE_HOST__), script)
  // Through the app's own router, which keeps the history state it relies on.
  await page.evaluate(
    (p) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(p),
    path,
  )
  return page
}

const stored = (page, key) =>
  page.evaluate(([path, k]) => window.__FAKE_HOST__.store(path).get(k) ?? null, [STORE, key])
const calls = (page, cmd) =>
  page.evaluate((c) => window.__FAKE_HOST__.callsOf(c).map((x) => x.args), cmd)
const drives = (page) => page.locator('.drive .name').allInnerTexts()
const pathname = (page) => page.evaluate(() => location.pathname)

describe('drive chooser', () => {
  const table = [
    ['both drives', { backupDriveId: 'd-b', resourceDriveId: 'd-r' }, ['备份盘', '资源盘']],
    ['backup only', { backupDriveId: 'd-b', resourceDriveId: null }, ['备份盘']],
    ['resource only', { backupDriveId: null, resourceDriveId: 'd-r' }, ['资源盘']],
  ]
  for (const [name, ids, shown] of table) {
    it(`${name}: offers ${shown.join(', ')}, never the default drive`, async () => {
      const page = await open('/aliyunDrive', {
        [`${ALIYUN}.auth`]: AUTH,
        [`${ALIYUN}.driveId`]: 'd-default',
        [`${ALIYUN}.backupDriveId`]: ids.backupDriveId,
        [`${ALIYUN}.resourceDriveId`]: ids.resourceDriveId,
      })
      await page.waitForSelector('[data-view="Drive"]')
      assert.deepEqual(await drives(page), shown)
      await page.close()
    })
  }

  it('ticks start from the selection; confirm stores the ticked drives and opens the songs', async () => {
    const earlier = { fileId: 'f-music', path: '/Music', driveId: 'd-b' }
    const page = await open('/aliyunDrive', {
      [`${ALIYUN}.auth`]: AUTH,
      [`${ALIYUN}.backupDriveId`]: 'd-b',
      [`${ALIYUN}.resourceDriveId`]: 'd-r',
      [`${ALIYUN}.selected`]: [earlier],
    })
    await page.locator('[data-drive="d-r"] .el-checkbox').click()
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => location.pathname === '/audio')
    assert.deepEqual(await stored(page, `${ALIYUN}.selected`), [
      earlier,
      { fileId: 'root', path: '', driveId: 'd-r' },
    ])
    await page.close()
  })

  it('"登出" deletes the selection, the default drive and the authorisation', async () => {
    const page = await open('/aliyunDrive', {
      [`${ALIYUN}.auth`]: AUTH,
      [`${ALIYUN}.driveId`]: 'd-default',
      [`${ALIYUN}.backupDriveId`]: 'd-b',
      [`${ALIYUN}.selected`]: [{ fileId: 'root', path: '', driveId: 'd-b' }],
    })
    await page.click('[data-testid="leave"]')
    await page.waitForFunction(() => location.pathname === '/settings')
    for (const key of ['selected', 'driveId', 'auth'])
      assert.equal(await stored(page, `${ALIYUN}.${key}`), null, key)
    assert.equal(await stored(page, `${ALIYUN}.backupDriveId`), 'd-b')
    const secrets = await page.evaluate(() => [...window.__FAKE_HOST__.secrets.keys()])
    assert.ok(!secrets.includes(`${ALIYUN}.auth`))
    await page.close()
  })
})

describe('a chooser action that fails', () => {
  // Both choosers share the source's confirm; the drive chooser stands for them.
  const table = [
    ['confirm', 'plugin:store|set', '保存阿里云盘选择失败：磁盘已满'],
    ['leave', 'plugin:store|delete', '登出异常：磁盘已满'],
  ]
  for (const [button, cmd, message] of table) {
    it(`${button}: shows "${message}", logs it and stays on the chooser`, async () => {
      const page = await open('/aliyunDrive', {
        [`${ALIYUN}.auth`]: AUTH,
        [`${ALIYUN}.backupDriveId`]: 'd-b',
        [`${ALIYUN}.selected`]: [{ fileId: 'root', path: '', driveId: 'd-b' }],
      })
      await page.waitForSelector('[data-view="Drive"]')
      await page.evaluate((c) => {
        window.__FAKE_HOST__.answer(c, () => {
          throw '磁盘已满'
        })
      }, cmd)
      await page.click(`[data-testid="${button}"]`)
      await page.locator('.el-message--error', { hasText: message }).waitFor()
      const logged = await calls(page, 'plugin:log|log')
      assert.ok(
        logged.some((a) => a.level === 'warn' && a.message === message),
        JSON.stringify(logged),
      )
      assert.equal(await pathname(page), '/aliyunDrive')
      await page.close()
    })
  }
})

// The fake drive: folder "root" holds "Music" and 60 files; "Music" holds "Live" and a song.
const FAKE_DRIVE = `
  const entry = (name, type, id) => ({ name, type, file_id: id, drive_id: 'd-b' })
  const folders = {
    root: [entry('Music', 'folder', 'f-music'), ...Array.from({ length: 60 }, (_, i) => entry('n' + i + '.mp3', 'file', 'n' + i))],
    'f-music': [entry('Live', 'folder', 'f-live'), entry('a.flac', 'file', 'f-a')],
    'f-live': [],
  }
  host.answer('plugin:http|fetch', ({ url, body }) => {
    const q = JSON.parse(body)
    const all = folders[q.parent_file_id]
    const start = Number(q.marker ?? 0)
    const items = all.slice(start, start + 50)
    const next = start + 50 < all.length ? String(start + 50) : ''
    const json = url.endsWith('/list') ? { items, next_marker: next } : { code: 'Oops', message: 'no' }
    return { status: 200, statusText: 'OK', url, headers: [], body: btoa(JSON.stringify(json)) }
  })
`

describe('folder browser', () => {
  it('pages through a folder, opens folders, keeps ticks across them and stores paths', async () => {
    const page = await open(
      '/aliyunDriveFolder?driveId=d-b',
      {
        [`${ALIYUN}.auth`]: AUTH,
        [`${ALIYUN}.backupDriveId`]: 'd-b',
        'service.aliyunDrive.baseUrl': 'http://drive.test',
      },
      FAKE_DRIVE,
    )
    await page.waitForSelector('[data-view="Folder"]')
    // All 61 entries arrive over two pages, the second when the end comes into view.
    const entries = page.locator('.folder-chooser .entry')
    await page.waitForFunction(
      () => document.querySelectorAll('.folder-chooser .entry').length >= 50,
    )
    const list = page.locator('[data-testid="paged-scroll"]')
    while (!(await page.locator('[data-testid="list-end"]').count())) {
      await list.evaluate((el) => (el.scrollTop = el.scrollHeight))
      await page.waitForTimeout(100)
    }
    assert.equal(await entries.count(), 61)
    assert.ok(await page.locator('[data-file-id="n0"] .el-checkbox.is-disabled').count())
    const lists = (await calls(page, 'plugin:http|fetch')).map((c) => JSON.parse(c.body))
    assert.deepEqual(
      lists.map((b) => b.marker ?? null),
      [null, '50'],
    )

    // Into Music, tick Live; back home via the crumb, tick Music too.
    await page.click('.entry[data-file-id="f-music"] .name')
    await page.waitForSelector('.entry[data-file-id="f-live"]')
    assert.equal(await entries.count(), 2)
    assert.deepEqual(await page.locator('.crumb').allInnerTexts(), ['home', 'Music'])
    await page.locator('.entry[data-file-id="f-live"] .el-checkbox').click()
    await page.click('.crumb[data-file-id="root"]')
    await page.waitForSelector('.entry[data-file-id="f-music"]')
    assert.deepEqual(await page.locator('.crumb').allInnerTexts(), ['home'])
    await page.locator('.entry[data-file-id="f-music"] .el-checkbox').click()
    await page.click('[data-testid="confirm"]')
    await page.waitForFunction(() => location.pathname === '/audio')
    assert.deepEqual(await stored(page, `${ALIYUN}.selected`), [
      { fileId: 'f-live', path: '/Music/Live', driveId: 'd-b' },
      { fileId: 'f-music', path: '/Music', driveId: 'd-b' },
    ])
    await page.close()
  })
})

describe('authorising from the settings page', () => {
  const link = (q) => `orvalin://authorized_aliyun_drive?${q}`
  const GOOD =
    'access_token=A&refresh_token=R&expires_in=7200&drive_id=d0&resource_drive_id=d-r&backup_drive_id=d-b'
  const deployment = {
    [`${ALIYUN}.clientId`]: '0123456789abcdef0123456789abcdef',
    'service.aliyunDrive.oauthUrl': 'https://www.alipan.com',
    'service.melody.baseUrl': 'https://api.test/melody',
  }
  const emitLink = (page, l) =>
    page.evaluate((u) => window.__FAKE_HOST__.emit('deep-link://new-url', [u]), l)

  it('opens the authorisation page, then takes the link back, stores it and opens the chooser', async () => {
    const page = await open('/settings', deployment)
    await page.waitForSelector('[data-testid="settings-page"]')
    // Before anything was asked, a link is ignored.
    await emitLink(page, link(GOOD))
    await page.click('[data-source="aliyun"]')
    await page.waitForFunction(
      () => window.__FAKE_HOST__.callsOf('plugin:opener|open_url').length > 0,
    )
    const opened = new URL((await calls(page, 'plugin:opener|open_url'))[0].url)
    assert.equal(opened.origin + opened.pathname, 'https://www.alipan.com/o/oauth/authorize')
    assert.equal(opened.searchParams.get('redirect_uri'), 'https://api.test/melody/aliyun')
    assert.equal(await stored(page, `${ALIYUN}.driveId`), null)

    // A malformed answer leaves the wait on; the good one is taken.
    await emitLink(page, link(GOOD.replace('expires_in=7200', 'expires_in=soon')))
    await emitLink(page, link(GOOD))
    await page.waitForSelector('[data-view="Drive"]')
    assert.equal(await stored(page, `${ALIYUN}.driveId`), 'd0')
    assert.equal(await stored(page, `${ALIYUN}.backupDriveId`), 'd-b')
    assert.equal(await stored(page, `${ALIYUN}.resourceDriveId`), 'd-r')
    const secret = await page.evaluate(
      (k) => window.__FAKE_HOST__.secrets.get(k) ?? null,
      `${ALIYUN}.auth`,
    )
    assert.deepEqual(JSON.parse(secret), {
      access_token: 'A',
      refresh_token: 'R',
      expires_in: 7200,
    })
    const windowCalls = await page.evaluate(() =>
      window.__FAKE_HOST__.calls
        .map((c) => c.cmd)
        .filter((c) => /window\|(show|set_focus)/.test(c)),
    )
    assert.deepEqual(windowCalls.sort(), ['plugin:window|set_focus', 'plugin:window|show'])
    assert.deepEqual(await drives(page), ['备份盘', '资源盘'])
    await page.close()
  })

  it('authorised with a drive to offer: the row opens the chooser, not the browser', async () => {
    const page = await open('/settings', {
      ...deployment,
      [`${ALIYUN}.auth`]: AUTH,
      [`${ALIYUN}.resourceDriveId`]: 'd-r',
    })
    await page.click('[data-source="aliyun"]')
    await page.waitForSelector('[data-view="Drive"]')
    assert.deepEqual(await calls(page, 'plugin:opener|open_url'), [])
    await page.close()
  })

  it('authorised but without a backup or resource drive: the browser again', async () => {
    const page = await open('/settings', { ...deployment, [`${ALIYUN}.auth`]: AUTH })
    await page.click('[data-source="aliyun"]')
    await page.waitForFunction(
      () => window.__FAKE_HOST__.callsOf('plugin:opener|open_url').length > 0,
    )
    assert.equal(await pathname(page), '/settings')
    await page.close()
  })
})
