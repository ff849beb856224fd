import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

const GUEST = { accountId: 'guest', username: 'Guest', uuid: 'guest' }
const AUTH = { token: 't', refreshToken: 'r', tokenExpire: 1, refreshTokenExpire: 2 }

/**
 * Opens the page elsewhere, lets `script` prepare the fake host (it runs in the page with
 * the host as argument), then shows the settings page as a link does.
 */
async function openSettings(stored = {}, script = null, arg = null) {
  const page = await openPage(browser, '/', {
    stores: { [STORE]: { ver: 0, theme: 'DARK', account: GUEST, ...stored } },
  })
  await mounted(page)
  if (script) {
    await page.evaluate(
      ([body, a]) => new Function('host', 'arg', body)(window.__FAKE_HOST__, a),
      [script, arg],
    )
  }
  await page.evaluate(() => {
    history.pushState({}, '', '/settings')
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
  })
  await page.waitForSelector('[data-testid="settings-page"]')
  return page
}

const calls = (page, cmd) =>
  page.evaluate((c) => window.__FAKE_HOST__.callsOf(c).map((x) => x.args), cmd)
const stored = (page, key) =>
  page.evaluate(([path, k]) => window.__FAKE_HOST__.store(path).get(k) ?? null, [STORE, key])
const text = (page, id) => page.locator(`[data-testid="${id}"]`).innerText()
const groups = (page) =>
  page.locator('section[data-group]').evaluateAll((els) => els.map((e) => e.dataset.group))

describe('track-change notification', () => {
  // Off is stored as no key at all, as every false setting is.
  it('is off at first; the switch turns it on and off and stores it', async () => {
    const page = await openSettings()
    const toggle = page.locator('[data-testid="notify-track-change"]')
    assert.equal(await toggle.locator('input').isChecked(), false)
    for (const want of [true, false]) {
      await toggle.click()
      await page.waitForFunction(
        ([path, w]) =>
          (window.__FAKE_HOST__.store(path).get('desktop.notifyOnTrackChange') ?? false) === w,
        [STORE, want],
      )
      assert.equal(await toggle.locator('input').isChecked(), want)
    }
    await page.close()
  })
})

describe('groups', () => {
  const table = [
    ['a guest', {}, ['清除数据'], '登入'],
    [
      'logged in',
      { 'account.auth': AUTH, account: { ...GUEST, username: '小明' } },
      ['注销账户'],
      '登出',
    ],
  ]
  for (const [name, seed, tail, button] of table) {
    it(`${name}: groups in order, the account button and the last group`, async () => {
      const page = await openSettings(seed, "host.answer('plugin:app|info', { version: '9.8.7' })")
      await page.waitForFunction(
        () => document.querySelector('[data-testid="version"]').textContent === '9.8.7',
      )
      assert.deepEqual(await groups(page), [
        '用户',
        '主题',
        '媒体库',
        '缓存',
        '音频设备',
        '通知',
        '同步',
        '快捷键',
        '歌词',
        '刮削',
        '版本',
        ...tail,
      ])
      const user = page.locator('section[data-group="用户"]')
      assert.equal(await user.locator('button').innerText(), button)
      assert.equal(await text(page, 'username'), seed.account?.username ?? 'Guest')
      await page.close()
    })
  }
})

describe('media library', () => {
  it('choosing a folder stores its path, shows it and scans it', async () => {
    const folder = '/home/user/Music/新歌'
    const page = await openSettings(
      { 'audio.source.localSource': '/old' },
      `host.answer('plugin:dialog|open', arg)
       host.files.set(arg + '/晴天.mp3', btoa('abc'))`,
      folder,
    )
    assert.equal(await text(page, 'local-path'), '/old')
    await page.click('[data-testid="choose-local"]')
    await page.waitForFunction(
      (f) => document.querySelector('[data-testid="local-path"]').textContent === f,
      folder,
    )
    const [open] = await calls(page, 'plugin:dialog|open')
    assert.equal(open.directory, true)
    assert.equal(open.multiple, false)
    assert.equal(await stored(page, 'audio.source.localSource'), folder)
    await page.waitForFunction(
      (f) => window.__FAKE_HOST__.callsOf('plugin:fs|read_dir').some((c) => c.args.path === f),
      folder,
    )
    await page.close()
  })

  it('cancelling the picker changes nothing and scans nothing', async () => {
    const page = await openSettings({ 'audio.source.localSource': '/old' })
    await page.click('[data-testid="choose-local"]')
    await page.waitForFunction(
      () => window.__FAKE_HOST__.callsOf('plugin:dialog|open').length === 1,
    )
    await page.waitForTimeout(300)
    assert.equal(await text(page, 'local-path'), '/old')
    assert.equal(await stored(page, 'audio.source.localSource'), '/old')
    assert.deepEqual(await calls(page, 'plugin:fs|read_dir'), [])
    await page.close()
  })
})

describe('cache', () => {
  for (const [bytes, shown] of [
    [1073741824, '1024 MB'],
    [1073741825, '1 GB'],
  ]) {
    it(`${bytes} bytes read ${shown}`, async () => {
      const page = await openSettings(
        {},
        `host.answer('plugin:fs|exists', true)
         host.answer('plugin:fs|size', arg)`,
        bytes,
      )
      await page.waitForFunction(
        (s) => document.querySelector('[data-testid="cache-size"]').textContent === s,
        shown,
      )
      await page.close()
    })
  }

  it('"清空缓存" removes the cached audio only and measures again', async () => {
    const ROOT = '/home/user/.local/share/orvalin/caches'
    // Every stored byte counts as a MiB, so that the text shows the difference.
    const page = await openSettings(
      {},
      `host.files.set(arg + '/audios/a', btoa('12345'))
       host.files.set(arg + '/lyrics/a', btoa('123'))
       host.answer('plugin:fs|size', ({ path }) => {
         let n = 0
         for (const [p, d] of host.files) if (p.startsWith(path + '/')) n += atob(d).length
         return n * 1024 * 1024
       })`,
      ROOT,
    )
    await page.waitForFunction(
      () => document.querySelector('[data-testid="cache-size"]').textContent === '8 MB',
    )
    await page.click('[data-testid="clear-cache"]')
    await page.waitForFunction(
      () => document.querySelector('[data-testid="cache-size"]').textContent === '3 MB',
    )
    const files = await page.evaluate(() => [...window.__FAKE_HOST__.files.keys()])
    assert.deepEqual(files, [`${ROOT}/lyrics/a`])
    await page.close()
  })

  it('the mode and the limit are stored as they change', async () => {
    const page = await openSettings({ 'cache.cacheMode': 'LIMIT', 'cache.limit': 5 })
    await page.click('[data-cache-mode="LIMITLESS"]')
    await page.waitForFunction(
      ([path]) => window.__FAKE_HOST__.store(path).get('cache.cacheMode') === 'LIMITLESS',
      [STORE],
    )
    const input = page.locator('[data-testid="cache-limit"] input')
    await input.fill('12')
    await input.press('Enter')
    await page.waitForFunction(
      ([path]) => window.__FAKE_HOST__.store(path).get('cache.limit') === 12,
      [STORE],
    )
    await page.click('[data-testid="cache-limit"] .el-input-number__increase')
    await page.waitForFunction(
      ([path]) => window.__FAKE_HOST__.store(path).get('cache.limit') === 13,
      [STORE],
    )
    await page.close()
  })
})

describe('output device', () => {
  const shown = (page) => page.locator('[data-testid="device-select"]').innerText()
  const dropdown = (page) => page.locator('.el-popper.device-options')
  const waitShown = (page, name) =>
    page.waitForFunction(
      (n) => document.querySelector('[data-testid="device-select"]').innerText.trim() === n,
      name,
    )

  /** Opens the list and picks a device; the host answers the question with `answer`. */
  async function choose(page, name, answer) {
    await page.evaluate((a) => window.__answers.push(a), answer)
    const asked = (await calls(page, 'plugin:dialog|ask')).length
    await page.click('[data-testid="device-select"]')
    await dropdown(page).waitFor({ state: 'visible' })
    await dropdown(page).locator('.el-select-dropdown__item', { hasText: name }).click()
    await page.waitForFunction(
      (n) => window.__FAKE_HOST__.callsOf('plugin:dialog|ask').length === n,
      asked + 1,
    )
  }

  const devices = `
    window.__devices = ['默认', '耳机', 'HDMI']
    window.__answers = []
    host.answer('dev_list', () => ({ device_list: window.__devices, cur_device: '耳机' }))
    host.answer('plugin:dialog|ask', () => window.__answers.shift())`

  it('cancelling returns to the device selected when the list opened and switches nothing', async () => {
    const page = await openSettings({}, devices)
    await waitShown(page, '耳机')
    assert.equal((await calls(page, 'dev_list')).length, 1)

    // A device plugged in after the page was shown is offered once the list opens.
    await page.evaluate(() => window.__devices.push('USB'))
    await choose(page, 'HDMI', false)
    await waitShown(page, '耳机')
    assert.equal((await calls(page, 'dev_list')).length, 2)
    assert.deepEqual(await dropdown(page).locator('.el-select-dropdown__item').allInnerTexts(), [
      '默认',
      '耳机',
      'HDMI',
      'USB',
    ])
    assert.deepEqual(await calls(page, 'plugin:dialog|ask'), [
      {
        title: '警告',
        message: '确定切换音频输出设备吗？',
        kind: 'warning',
        okLabel: '确定',
        cancelLabel: '取消',
      },
    ])
    await page.waitForTimeout(200)
    assert.deepEqual(await calls(page, 'change_dev'), [])
    await page.close()
  })

  it('confirming switches to the choice, which a later cancel returns to', async () => {
    const page = await openSettings({}, devices)
    await waitShown(page, '耳机')
    await choose(page, 'HDMI', true)
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('change_dev').length === 1)
    assert.deepEqual(await calls(page, 'change_dev'), [{ dev: 'HDMI' }])
    assert.equal((await shown(page)).trim(), 'HDMI')

    await choose(page, '默认', false)
    await waitShown(page, 'HDMI')
    assert.equal((await calls(page, 'change_dev')).length, 1)
    await page.close()
  })

  it('scrolling the settings page closes the open list', async () => {
    const page = await openSettings({}, devices)
    await waitShown(page, '耳机')
    await page.click('[data-testid="device-select"]')
    await dropdown(page).waitFor({ state: 'visible' })
    const scrolled = await page.evaluate(() => {
      const el = document.querySelector('[data-testid="settings-page"]')
      el.scrollTop += 60
      return el.scrollTop
    })
    assert.ok(scrolled > 0, 'the page scrolls')
    await dropdown(page).waitFor({ state: 'hidden' })
    assert.deepEqual(await calls(page, 'plugin:dialog|ask'), [])
    await page.close()
  })
})

describe('clearing data', () => {
  const box = (page) => page.locator('.el-message-box')

  it('"清除" asks first; cancel keeps everything, confirm restores the defaults and says so', async () => {
    const page = await openSettings({
      theme: 'LIGHT',
      'audio.source.localSource': '/music',
      'cache.limit': 9,
    })
    await page.click('[data-testid="clear-data"]')
    await box(page).waitFor({ state: 'visible' })
    assert.equal(await box(page).locator('.el-message-box__title').innerText(), '清除数据')
    assert.equal(
      await box(page).locator('.el-message-box__message').innerText(),
      '该操作将清除所有数据',
    )
    await box(page).getByRole('button', { name: '取消' }).click()
    await box(page).waitFor({ state: 'hidden' })
    await page.waitForTimeout(200)
    assert.equal(await stored(page, 'theme'), 'LIGHT')
    assert.equal(await text(page, 'local-path'), '/music')

    await page.click('[data-testid="clear-data"]')
    await box(page).waitFor({ state: 'visible' })
    await box(page).getByRole('button', { name: '清除' }).click()
    await page.locator('.el-message', { hasText: '数据已经清除' }).waitFor()
    assert.equal(await stored(page, 'theme'), 'DARK')
    assert.equal(await stored(page, 'cache.limit'), 5)
    assert.equal(await stored(page, 'audio.source.localSource'), null)
    assert.equal(await text(page, 'local-path'), '')
    assert.equal(
      await page.evaluate(() => document.documentElement.classList.contains('dark')),
      true,
    )
    await page.close()
  })
})

// The product server as the page's HTTP facility sees it: user information and account
// deletion answer; everything else fails.
const FAKE_SERVER = `
  host.answer('plugin:http|fetch', (a) => {
    const path = new URL(a.url).pathname
    const envelope = (code, data) => ({
      status: 200, statusText: 'OK', url: a.url, headers: [],
      body: btoa(unescape(encodeURIComponent(JSON.stringify({ code, msg: '失败', data })))),
    })
    if (path.endsWith('/sys/v2/user_info')) return envelope(200, { accountId: 'u1', uuid: 'x', username: '小明' })
    if (path.endsWith('/sys/cancel_account')) return envelope(200, true)
    return envelope(500, null)
  })`
const SERVICES = {
  'service.melody.baseUrl': 'https://melody.invalid/melody',
  'service.melody.loginUrl': 'https://melody.invalid/auth/phone',
}
const LINK = 'orvalin://authorized_melody?at=A1&rt=R1&tet=1&rtet=2'
const deepLink = (page, url) =>
  page.evaluate((u) => window.__FAKE_HOST__.emit('deep-link://new-url', [u]), url)
const serverCalls = async (page, path) =>
  (await calls(page, 'plugin:http|fetch')).filter((c) => c.url.endsWith(path))
const accountButton = (page) => page.locator('section[data-group="用户"] button')

describe('account', () => {
  it('"登入" opens the login page; only the link of that pending login logs in', async () => {
    const page = await openSettings(SERVICES, FAKE_SERVER)
    // No login pending: the link changes nothing.
    await deepLink(page, LINK)
    await page.waitForTimeout(300)
    assert.deepEqual(await serverCalls(page, '/sys/v2/user_info'), [])

    await accountButton(page).click()
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('plugin:opener|open_url').length)
    assert.deepEqual(await calls(page, 'plugin:opener|open_url'), [
      { url: 'https://melody.invalid/auth/phone' },
    ])
    await deepLink(page, LINK)
    await page.waitForFunction(
      () => document.querySelector('[data-testid="username"]').textContent === '小明',
    )
    assert.equal(await accountButton(page).innerText(), '登出')
    assert.ok((await calls(page, 'plugin:window|show')).length > 0)
    const secret = await page.evaluate(() => window.__FAKE_HOST__.secrets.get('account.auth'))
    assert.equal(JSON.parse(secret).token, 'A1')
    assert.equal(await stored(page, 'account.auth'), null)
    assert.deepEqual(await groups(page).then((g) => g.at(-1)), '注销账户')
    await page.close()
  })

  it('"登入" without a login page address says so', async () => {
    const page = await openSettings({})
    await accountButton(page).click()
    await page.locator('.el-message', { hasText: '未配置登录页面地址' }).waitFor()
    assert.deepEqual(await calls(page, 'plugin:opener|open_url'), [])
    await page.close()
  })

  it('"登出" returns to the guest account', async () => {
    const page = await openSettings({
      ...SERVICES,
      'account.auth': AUTH,
      account: { accountId: 'u1', uuid: 'x', username: '小明' },
    })
    await accountButton(page).click()
    await page.waitForFunction(
      () => document.querySelector('[data-testid="username"]').textContent === 'Guest',
    )
    assert.equal(await accountButton(page).innerText(), '登入')
    assert.deepEqual(await stored(page, 'account'), GUEST)
    await page.close()
  })

  it('"注销" asks first, then waits in a dialog that closes only once the deletion ended', async () => {
    const page = await openSettings(
      {
        ...SERVICES,
        'account.auth': AUTH,
        account: { accountId: 'u1', uuid: 'x', username: '小明' },
      },
      FAKE_SERVER,
    )
    const box = page.locator('.el-message-box')
    await page.click('[data-testid="cancel-account"]')
    await box.waitFor({ state: 'visible' })
    assert.equal(await box.locator('.el-message-box__title').innerText(), '注销账户')
    assert.equal(
      await box.locator('.el-message-box__message').innerText(),
      '注销账户将删除账户所有数据，包括订阅权限，且该操作不可逆转，你确定要注销吗？',
    )
    await box.getByRole('button', { name: '取消' }).click()
    await box.waitFor({ state: 'hidden' })
    assert.deepEqual(await serverCalls(page, '/sys/cancel_account'), [])

    await page.click('[data-testid="cancel-account"]')
    await box.waitFor({ state: 'visible' })
    await box.getByRole('button', { name: '注销' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '注销等待' })
    await dialog.waitFor({ state: 'visible' })
    assert.equal(await text(page, 'cancel-account-text'), '注销中...')
    assert.equal(await dialog.locator('.el-dialog__headerbtn').count(), 0)
    await page.locator('[data-testid="cancel-account-confirm"]').waitFor()
    assert.equal(await text(page, 'cancel-account-text'), '注销完成')
    const [del] = await serverCalls(page, '/sys/cancel_account')
    assert.equal(del.method, 'DELETE')
    await page.click('[data-testid="cancel-account-confirm"]')
    await dialog.waitFor({ state: 'hidden' })
    assert.equal(await text(page, 'username'), 'Guest')
    await page.close()
  })
})

describe('language model key', () => {
  const KEY = 'ai.apiKey'
  const secretOf = (page) => page.evaluate((k) => window.__FAKE_HOST__.secrets.get(k) ?? null, KEY)

  it('is stored in the secret store, shown masked, kept out of the log, and can be cleared', async () => {
    const page = await openSettings()
    const group = page.locator('section[data-group="刮削"]')
    // Element Plus puts the attribute on the input itself.
    const input = group.locator('input[data-testid="ai-key-input"]')
    assert.equal(await text(page, 'ai-key-masked'), '未设置')
    await input.fill('  sk-test-0123456789abcd ')
    await group.locator('[data-testid="ai-key-save"]').click()
    await page.waitForFunction((k) => window.__FAKE_HOST__.secrets.has(k), KEY)
    assert.equal(JSON.parse(await secretOf(page)), 'sk-test-0123456789abcd')
    assert.equal(await stored(page, KEY), null, 'never in the plain settings file')
    await page.waitForFunction(
      () => document.querySelector('[data-testid="ai-key-masked"]').textContent === '••••••••abcd',
    )
    assert.equal(await input.inputValue(), '')
    assert.equal(await input.getAttribute('type'), 'password')
    const logged = JSON.stringify(await calls(page, 'plugin:log|log'))
    assert.ok(!logged.includes('0123456789'), logged)
    assert.ok(!(await page.locator('body').innerText()).includes('0123456789'))

    await group.locator('[data-testid="ai-key-clear"]').click()
    await page.waitForFunction((k) => !window.__FAKE_HOST__.secrets.has(k), KEY)
    assert.equal(await text(page, 'ai-key-masked'), '未设置')
    await page.close()
  })
})
