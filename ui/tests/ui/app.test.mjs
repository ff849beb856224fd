import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

const contentText = (page) => page.locator('main.content').innerText()

describe('routes', () => {
  const table = [
    ['/', 'Album'],
    ['/album', 'Album'],
    ['/artist', 'Artist'],
    ['/audio', 'Audio'],
    ['/album/detail?albumId=1', 'Detail'],
    ['/artist/detail?artistId=1', 'Detail'],
    ['/search?keyword=a', 'Search'],
    ['/editor?audioId=1', 'Editor'],
    ['/favorote?id=1', 'Favorite'],
    ['/topPick', 'TopPick'],
    ['/trending', 'Trending'],
    ['/recentlyAdded', 'RecentlyAdded'],
    ['/aliyunDrive', 'Drive'],
    ['/aliyunDriveFolder?driveId=1', 'Folder'],
    ['/baiduDriveFolder', 'Folder'],
    ['/webdavDriveFolder', 'Folder'],
    ['/webDAVAuth', 'Auth'],
    ['/settings', '设置'],
    ['/settings/shortcut', '快捷键'],
  ]

  // Views carry their name in `data-view`; the settings pages are told by their text.
  it('each path shows its view, or a placeholder naming it', async () => {
    const page = await openPage(browser, '/')
    await mounted(page)
    for (const [path, expected] of table) {
      // Client-side navigation, as the links do.
      await page.evaluate((p) => {
        history.pushState({}, '', p)
        dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
      }, path)
      const shown = (want) => {
        const content = document.querySelector('main.content')
        return Boolean(
          content?.querySelector(`[data-view="${want}"]`) || content?.textContent?.includes(want),
        )
      }
      await page.waitForFunction(shown, expected)
      assert.ok(await page.evaluate(shown, expected), path)
    }
    await page.close()
  })

  it('a deep link loads straight into its view (history fallback)', async () => {
    const page = await openPage(browser, '/settings/shortcut')
    await mounted(page)
    // The view's code loads on demand, after the frame has mounted.
    await page.locator('main.content').getByText('播放 / 暂停').waitFor()
    const text = await contentText(page)
    assert.match(text, /播放 \/ 暂停/)
    assert.match(text, /空格 \( Space \)/)
    await page.close()
  })

  it('the sidebar highlights the clicked entry only', async () => {
    const page = await openPage(browser, '/')
    await mounted(page)
    await page.click('a.entry[data-key="trending"]')
    await page.waitForURL(/\/trending$/)
    await page.goBack()
    await page.waitForURL((u) => u.pathname === '/')
    const active = await page.locator('a.entry.active').getAttribute('data-key')
    assert.equal(active, 'trending')
    await page.close()
  })
})

describe('start-up', () => {
  it('first start writes the defaults, is dark, and signals readiness once, 1000 ms after mounting', async () => {
    const page = await openPage(browser, '/')
    const mountedAt = await mounted(page)
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('loading_complete').length > 0)
    const state = await page.evaluate((store) => {
      const host = window.__FAKE_HOST__
      const mark = (m) => performance.getEntriesByName(`orvalin:${m}`)[0].startTime
      return {
        order: mark('config') <= mark('database') && mark('database') <= mark('mounted'),
        warnings: host.callsOf('plugin:log|log').map((c) => c.args.message),
        calls: host.callsOf('loading_complete').map((c) => c.at),
        stored: Object.fromEntries(host.store(store)),
        dark: document.documentElement.classList.contains('dark'),
      }
    }, STORE)
    assert.equal(state.order, true, 'settings, then database, then mount')
    assert.ok(state.warnings.includes('获取用户信息失败：未登录'), state.warnings.join())
    assert.equal(state.calls.length, 1)
    // A timer never fires early; how late it fires depends on the machine's load.
    const delay = state.calls[0] - mountedAt
    assert.ok(delay >= 995, `readiness ${delay} ms after mounting`)
    assert.equal(state.stored.theme, 'DARK')
    assert.deepEqual(state.stored.account, { accountId: 'guest', username: 'Guest', uuid: 'guest' })
    assert.ok('account.auth' in state.stored)
    assert.equal(state.dark, true)
    await page.close()
  })

  for (const failing of ['plugin:store|entries', 'plugin:store|set']) {
    it(`stops before mounting when settings cannot load (${failing})`, async () => {
      const page = await openPage(browser, '/', { fail: [failing] })
      // main.ts logs a start that stopped; by then nothing more happens.
      await page.waitForFunction(() =>
        window.__FAKE_HOST__
          .callsOf('plugin:log|log')
          .some((c) => c.args.message.startsWith('启动失败')),
      )
      const state = await page.evaluate(() => ({
        mounted: document.querySelector('#app').children.length,
        ready: window.__FAKE_HOST__.callsOf('loading_complete').length,
      }))
      assert.deepEqual(state, { mounted: 0, ready: 0 })
      await page.close()
    })
  }

  for (const [platform, shown] of [
    ['linux', false],
    ['windows', true],
  ]) {
    it(`window buttons and trademark ${shown ? 'appear' : 'are absent'} on ${platform}`, async () => {
      const page = await openPage(browser, '/', { platform })
      await mounted(page)
      const found = await page.evaluate(() => ({
        buttons: document.querySelectorAll(
          '.icon-MingcuteMinimizeLine, .icon-MingcuteStopLine, .icon-MingcuteCloseLine',
        ).length,
        brand: document.querySelector('.brand')?.textContent?.trim() ?? '',
      }))
      assert.equal(found.buttons, shown ? 3 : 0)
      assert.equal(found.brand, shown ? 'ORVALIN' : '')
      await page.close()
    })
  }
})

describe('theme', () => {
  it('switches at once without a reload and stores the choice', async () => {
    const page = await openPage(browser, '/settings')
    await mounted(page)
    const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor)
    const primary = () =>
      page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue('--el-color-primary').trim(),
      )
    assert.equal(await bg(), 'rgb(35, 35, 35)')
    assert.equal((await primary()).toLowerCase(), '#1ed760')
    await page.evaluate(() => {
      window.__notReloaded = true
    })

    await page.click('[data-theme="LIGHT"]')
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'))
    assert.equal(await bg(), 'rgb(255, 255, 255)')
    assert.equal((await primary()).toLowerCase(), '#1db954')
    const after = await page.evaluate(
      (store) => ({
        notReloaded: window.__notReloaded === true,
        stored: window.__FAKE_HOST__.store(store).get('theme'),
      }),
      STORE,
    )
    assert.deepEqual(after, { notReloaded: true, stored: 'LIGHT' })
    await page.close()
  })

  it('a stored light theme applies from the start', async () => {
    const page = await openPage(browser, '/', { stores: { [STORE]: { ver: 0, theme: 'LIGHT' } } })
    await mounted(page)
    assert.equal(
      await page.evaluate(() => document.documentElement.classList.contains('dark')),
      false,
    )
    await page.close()
  })
})

describe('search box', () => {
  it('Enter navigates to the search view with the keyword; an empty box does nothing', async () => {
    const page = await openPage(browser, '/trending')
    await mounted(page)
    const box = page.locator('header input[placeholder="歌曲 专辑 歌手"]')
    await box.press('Enter')
    await page.waitForTimeout(200)
    assert.equal(new URL(page.url()).pathname, '/trending')

    await box.fill('周杰伦 晴天')
    await box.press('Enter')
    await page.waitForURL(/\/search\?/)
    const url = new URL(page.url())
    assert.equal(url.searchParams.get('keyword'), '周杰伦 晴天')
    await page.locator('main.content [data-view="Search"]').waitFor()
    assert.match(await contentText(page), /周杰伦 晴天/)
    await page.close()
  })
})

describe('space shortcut', () => {
  it('types into the search box, and toggles playback instead of clicking a focused button', async () => {
    const page = await openPage(browser, '/trending')
    await mounted(page)
    await page.click('[data-testid="settings-link"]')
    await page.waitForURL(/\/settings$/)
    // Space goes through the player controller, which toggles only a playing or paused engine.
    await page.evaluate(() =>
      window.__FAKE_HOST__.answer('status', { play_status: 'PLAYING', msg: '' }),
    )
    const toggles = () => page.evaluate(() => window.__FAKE_HOST__.callsOf('play_or_pause').length)

    const box = page.locator('header input[placeholder="歌曲 专辑 歌手"]')
    await box.fill('a')
    await box.press('Space')
    assert.equal(await box.inputValue(), 'a ')
    assert.equal(await toggles(), 0)

    await page.focus('header button.back')
    await page.keyboard.press('Space')
    await page.waitForTimeout(300)
    assert.equal(await toggles(), 1)
    assert.equal(new URL(page.url()).pathname, '/settings', 'the back button was not clicked')

    await page.locator('main.content').click({ position: { x: 300, y: 300 } })
    await page.keyboard.press('Space')
    await page.waitForTimeout(100)
    assert.equal(await toggles(), 2)
    await page.close()
  })
})

describe('splash page', () => {
  it('renders the outlined, sweeping title from its stylesheet', async () => {
    const page = await browser.context.newPage()
    await page.goto(browser.base + '/splashscreen')
    const look = await page.evaluate(() => {
      const title = document.querySelector('.title')
      const s = getComputedStyle(title)
      return {
        markup: title.textContent,
        content: getComputedStyle(title, '::before').content,
        stroke: s.webkitTextStrokeWidth,
        fill: s.color,
        animation: `${s.animationName} ${s.animationDuration} ${s.animationIterationCount}`,
        size: s.fontSize,
        bg: getComputedStyle(document.querySelector('.splash')).backgroundColor,
        width: title.getBoundingClientRect().width,
      }
    })
    assert.deepEqual(look, {
      markup: '',
      content: '"ORVALIN"',
      stroke: '1px',
      fill: 'rgba(0, 0, 0, 0)',
      animation: 'sweep 4s infinite',
      size: '40px',
      bg: 'rgb(35, 35, 35)',
      width: look.width,
    })
    assert.ok(look.width > 100, 'the title takes room')
    await page.close()
  })
})
