import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startBrowser, openWithLibrary as openLibraryPage, localSong } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

const T = Date.UTC(2026, 0, 1)

function song(n, extra = {}) {
  const id = `local:${String(n).padStart(4, '0')}`
  return localSong({
    id,
    songName: `Song ${n}`,
    albumName: `Album ${n}`,
    artistNames: `Singer ${n}`,
    fileName: `song${n}`,
    fileId: id,
    createTime: T + n,
    updateTime: T + n,
    ...extra,
  })
}

function playlist(id, name, audios, order) {
  return {
    id,
    uid: 'guest',
    favoriteId: id,
    favoriteName: name,
    cover: 'images/default_cover.png',
    order,
    audios,
    createTime: T,
    updateTime: T,
  }
}

const openWithLibrary = (path, library, settings) =>
  openLibraryPage(browser, path, library, settings)

const rowIds = (page) =>
  page.locator('[data-testid="song-row"]').evaluateAll((rows) => rows.map((r) => r.dataset.id))

/** Every pop-up menu the page asks for is recorded in `window.__menus`; none is chosen. */
const recordMenus = (page) =>
  page.evaluate(() => {
    window.__menus = []
    window.__FAKE_HOST__.answer('plugin:menu|popup', ({ items }) => {
      window.__menus.push(items)
      return null
    })
  })

async function menuOf(page, id) {
  const before = await page.evaluate(() => window.__menus.length)
  await page.locator(`[data-testid="song-row"][data-id="${id}"]`).click({ button: 'right' })
  await page.waitForFunction((n) => window.__menus.length > n, before)
  return page.evaluate(() => window.__menus.at(-1))
}

describe('album grid', () => {
  it('an empty library shows "No results :(" under the title', async () => {
    const page = await openWithLibrary('/album')
    assert.equal(
      await page.locator('[data-view="Album"] [data-testid="view-title"]').innerText(),
      '专辑',
    )
    await page.getByText('No results :(').waitFor()
    assert.equal(await page.locator('[data-testid="tile"]').count(), 0)
    await page.close()
  })

  it('a failed page shows "Retry", which asks for the same page again', async () => {
    const page = await openWithLibrary('/settings', {
      albums: [
        {
          id: 'uguest:al1',
          uid: 'guest',
          albumId: 'al1',
          albumName: '晴天集',
          albumImg: '',
          artistId: '',
          artistName: '',
          albumRelease: '',
          createTime: T,
          updateTime: T,
        },
      ],
    })
    // The settings view loads on demand: until it is shown, the first navigation is still
    // under way and would take the address back from the one below.
    await page.getByTestId('settings-page').waitFor()
    // With the database closed every query fails.
    const account = await page.evaluate(async () => {
      const lib = window.__LIBRARY__
      const id = lib.accountId
      await lib.close()
      return id
    })
    await page.evaluate(() => {
      history.pushState({}, '', '/album')
      dispatchEvent(new PopStateEvent('popstate'))
    })
    await page.getByText('Opps, something went wrong :(').waitFor()
    // It says why, in Chinese, and leaves the reason in the log at Warn.
    assert.match(await page.getByTestId('list-error-reason').innerText(), /^加载失败：.+/)
    const logged = await page.evaluate(() =>
      window.__FAKE_HOST__
        .callsOf('plugin:log|log')
        .map((c) => c.args)
        .filter((a) => a.location === 'PagedScroll.vue'),
    )
    assert.equal(logged.length, 1, JSON.stringify(logged))
    assert.equal(logged[0].level, 'warn')
    assert.match(logged[0].message, /^列表第 1 页加载失败：.+/)
    await page.evaluate((id) => window.__LIBRARY__.open(id), account)
    await page.getByRole('button', { name: 'Retry' }).click()
    await page.locator('[data-testid="tile"]', { hasText: '晴天集' }).waitFor()
    await page.getByText('No more data :)').waitFor()
    await page.close()
  })
})

describe('album and artist tiles', () => {
  const album = (n) => ({
    id: `uguest:al${n}`,
    uid: 'guest',
    albumId: `al${n}`,
    albumName: `专辑 ${n}`,
    albumImg: '',
    artistId: '',
    artistName: '',
    albumRelease: '',
    createTime: T + n,
    updateTime: T + n,
  })

  it('"删除" on an album tile removes it from the grid; a click opens the album page with id and albumId', async () => {
    const page = await openWithLibrary('/album', { albums: [album(1), album(2)] })
    const tile = (name) => page.locator('[data-testid="tile"]', { hasText: name })
    await tile('专辑 1').waitFor()
    assert.deepEqual(await page.locator('[data-testid="tile"]').allInnerTexts(), [
      '专辑 2',
      '专辑 1',
    ])
    await page.evaluate(() => window.__FAKE_HOST__.answer('plugin:menu|popup', 'remove'))
    await tile('专辑 2').click({ button: 'right' })
    await tile('专辑 2').waitFor({ state: 'detached' })
    await tile('专辑 1').click()
    await page.waitForURL((u) => u.pathname === '/album/detail')
    const query = new URL(page.url()).searchParams
    assert.deepEqual([query.get('id'), query.get('albumId')], ['uguest:al1', 'al1'])
    await page.close()
  })

  it('an album stored while the grid is shown fades in from 20 px below, and the tiles shown stay', async () => {
    const page = await openWithLibrary('/album', { albums: [album(1), album(2)] })
    await page.locator('[data-testid="tile"]', { hasText: '专辑 1' }).waitFor()
    // Read the moment the tile is added: the animation ends half a second later.
    const entered = await page.evaluate((doc) => {
      const grid = document.querySelector('.tile-grid')
      const seen = new Promise((resolve) => {
        new MutationObserver((records, observer) => {
          observer.disconnect()
          const added = records.flatMap((r) => [...r.addedNodes])
          resolve(
            added.map((el) => ({
              name: el.innerText,
              animations: el.getAnimations().map((a) => ({
                delay: a.effect.getTiming().delay,
                duration: a.effect.getTiming().duration,
                frames: a.effect.getKeyframes().map((k) => [k.opacity, k.transform]),
              })),
            })),
          )
        }).observe(grid, { childList: true })
      })
      void window.__LIBRARY__.collection('albums').db.put({ ...doc, _id: doc.id })
      return seen
    }, album(3))
    assert.deepEqual(entered, [
      {
        name: '专辑 3',
        animations: [
          {
            delay: 0,
            duration: 500,
            frames: [
              ['0', 'translateY(20px)'],
              ['1', 'none'],
            ],
          },
        ],
      },
    ])
    assert.deepEqual(await page.locator('[data-testid="tile"]').allInnerTexts(), [
      '专辑 3',
      '专辑 2',
      '专辑 1',
    ])
    await page.close()
  })
})

describe('song list', () => {
  it('loads page 2 when scrolled to the end, ends with "No more data :)", and takes new songs in at the top', async () => {
    const songs = Array.from({ length: 120 }, (_, n) => song(n))
    const page = await openWithLibrary('/audio', { audios: songs })
    const newestFirst = songs.map((s) => s.id).reverse()
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="song-row"]').length === 50,
    )
    await page.waitForTimeout(200)
    assert.equal(
      (await rowIds(page)).length,
      50,
      'only the first page while the end is out of view',
    )

    const scrollToEnd = () =>
      page.evaluate(() => {
        const s = document.querySelector('[data-testid="paged-scroll"]')
        s.scrollTop = s.scrollHeight
      })
    // The second scroll lands in the same task that draws page 2, before an intersection
    // observer could see the end leave the view: the list must still go on to page 3.
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const s = document.querySelector('[data-testid="paged-scroll"]')
          const rows = () => document.querySelectorAll('[data-testid="song-row"]').length
          new MutationObserver((_, mo) => {
            if (rows() !== 100) return
            mo.disconnect()
            s.scrollTop = s.scrollHeight
            resolve()
          }).observe(s, { childList: true, subtree: true })
          s.scrollTop = s.scrollHeight
        }),
    )
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="song-row"]').length === 120,
    )
    await scrollToEnd()
    await page.getByText('No more data :)').waitFor()
    assert.deepEqual(await rowIds(page), newestFirst)

    await page.evaluate(
      (s) => window.__LIBRARY__.collection('audios').db.put({ ...s, _id: s.id }),
      song(500, { songName: '新歌' }),
    )
    await page.waitForFunction(
      () => document.querySelector('[data-testid="song-row"]')?.dataset.id === 'local:0500',
    )
    assert.equal((await rowIds(page)).length, 100, 'cut to 100 after the batch')
    await page.close()
  })

  it('asks for each page once, however often the end comes into view while it loads', async () => {
    const songs = Array.from({ length: 120 }, (_, n) => song(n))
    const page = await openWithLibrary('/audio', { audios: songs })
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="song-row"]').length === 50,
    )
    // Slow reads from here on, so the end can come and go while a page is on its way.
    await page.evaluate(() => {
      const db = window.__LIBRARY__.collection('audios').db
      for (const name of ['find', 'allDocs']) {
        const read = db[name].bind(db)
        db[name] = (...args) => new Promise((r) => setTimeout(r, 400)).then(() => read(...args))
      }
    })
    const scrollTo = (where) =>
      page.evaluate((w) => {
        const s = document.querySelector('[data-testid="paged-scroll"]')
        s.scrollTop = w === 'end' ? s.scrollHeight : s.scrollHeight - s.clientHeight - 400
      }, where)
    for (let i = 0; i < 3; i++) {
      await scrollTo('end')
      await page.waitForTimeout(60)
      await scrollTo('up')
      await page.waitForTimeout(60)
    }
    for (let i = 0; i < 100 && !(await page.getByText('No more data :)').isVisible()); i++) {
      await scrollTo('end')
      await page.waitForTimeout(100)
    }
    const ids = await rowIds(page)
    assert.equal(ids.length, 120)
    assert.equal(new Set(ids).size, 120, 'no page twice')
    await page.close()
  })

  it('rows show source tags, the favourite tag, one link per artist and the album link', async () => {
    const page = await openWithLibrary('/audio', {
      audios: [
        song(1, { artistIds: 'a,b', artistNames: 'X,Y', albumId: 'al9', topPick: T }),
        song(2, { artistNames: 'Z' }),
      ],
    })
    const row1 = page.locator('[data-testid="song-row"][data-id="local:0001"]')
    await row1.waitFor()
    const links = (row) =>
      row
        .locator('a')
        .evaluateAll((as) =>
          as.map((a) => [a.textContent, new URL(a.href).pathname + new URL(a.href).search]),
        )
    assert.deepEqual(await links(row1), [
      ['Album 1', '/album/detail?albumId=al9'],
      ['X', '/artist/detail?artistId=a'],
      ['Y', '/artist/detail?artistId=b'],
    ])
    assert.equal(await row1.locator('[data-testid="top-pick-tag"]').innerText(), '收藏')
    assert.match(await row1.locator('.col-name').innerText(), /本地/)
    const row2 = page.locator('[data-testid="song-row"][data-id="local:0002"]')
    assert.deepEqual(await links(row2), [])
    assert.equal(await row2.locator('[data-testid="top-pick-tag"]').count(), 0)
    assert.equal(await row2.locator('[data-testid="artists"]').innerText(), 'Z')
    await page.close()
  })

  it("a default cover is the frame's picture, not an image per row; a cover that cannot be shown falls back to it", async () => {
    const embedded = `local-cover:${'ab'.repeat(32)}.jpg`
    const page = await openWithLibrary('/audio', {
      audios: [song(1), song(2, { albumImg: '' }), song(3, { albumImg: embedded })],
    })
    await page.locator('[data-testid="song-row"]').nth(2).waitFor()
    // The embedded cover's file cannot be read here: its image fails and goes.
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-testid="song-row"] .song-cover')].every(
        (f) => f.classList.contains('default-cover') && !f.querySelector('img'),
      ),
    )
    const pictures = await page
      .locator('[data-testid="song-row"] .song-cover')
      .evaluateAll((frames) => frames.map((f) => getComputedStyle(f).backgroundImage))
    assert.equal(pictures.length, 3)
    for (const p of pictures) assert.match(p, /^url\(".*\/assets\/images\/default_cover\.png"\)$/)
    await page.close()
  })

  it('the song menu: "下一首播放" off for the playing song, "添加到" off for playlists holding it', async () => {
    const s1 = song(1)
    const s2 = song(2)
    const page = await openWithLibrary(
      '/audio',
      {
        audios: [s1, s2],
        favorites: [playlist('uguest:p1', '有它', [s1], 2), playlist('uguest:p2', '没有', [], 1)],
      },
      { 'player.playing': s1 },
    )
    await page.locator('[data-testid="song-row"]').nth(1).waitFor()
    await recordMenus(page)

    const shape = (items) => items.map((i) => [i.id, i.text, i.enabled ?? true])
    const playing = await menuOf(page, s1.id)
    assert.deepEqual(shape(playing), [
      ['play', '播放', true],
      ['nextPlay', '下一首播放', false],
      ['addToPlaylist', '加入播放列表', true],
      ['remove', '删除', true],
      ['addTo', '添加到', true],
      ['addToTopPick', '收藏', true],
      ['edit', '编辑', true],
    ])
    assert.deepEqual(shape(playing[4].items), [
      ['uguest:p1', '有它', false],
      ['uguest:p2', '没有', true],
    ])
    const other = await menuOf(page, s2.id)
    assert.equal(other[1].enabled ?? true, true)
    assert.deepEqual(
      other[4].items.map((i) => i.enabled ?? true),
      [true, true],
    )

    // Choosing "删除" takes the song out of the library and, through the feed, the list.
    await page.evaluate(() => window.__FAKE_HOST__.answer('plugin:menu|popup', 'remove'))
    await page.locator(`[data-testid="song-row"][data-id="${s2.id}"]`).click({ button: 'right' })
    await page
      .locator(`[data-testid="song-row"][data-id="${s2.id}"]`)
      .waitFor({ state: 'detached' })
    await page.close()
  })

  it('a double-click plays the song', async () => {
    const page = await openWithLibrary('/audio', { audios: [song(1), song(2)] })
    await page.locator('[data-testid="song-row"][data-id="local:0002"]').dblclick()
    await page.waitForFunction(() => window.__PLAYBACK__.playlist.playing.id === 'local:0002')
    await page.close()
  })
})

describe('trending', () => {
  it('ranks the most played first; ranks 1 to 3 are bold red, later ones are not', async () => {
    const counts = [3, 9, 0, 5, 1, 7]
    const page = await openWithLibrary('/trending', {
      audios: counts.map((playCount, n) => song(n, { playCount })),
    })
    await page.locator('[data-testid="song-row"]').nth(4).waitFor()
    assert.deepEqual(await rowIds(page), [
      'local:0001',
      'local:0005',
      'local:0003',
      'local:0000',
      'local:0004',
    ])
    const ranks = await page.locator('[data-testid="rank"]').evaluateAll((els) =>
      els.map((e) => {
        const s = getComputedStyle(e)
        return [e.textContent.trim(), s.color, Number(s.fontWeight) >= 700, s.fontStyle]
      }),
    )
    const red = 'rgb(255, 0, 0)'
    assert.deepEqual(
      ranks.map(([t, color, bold, style]) => [t, color === red, bold, style]),
      [
        ['1.', true, true, 'italic'],
        ['2.', true, true, 'italic'],
        ['3.', true, true, 'italic'],
        ['4.', false, false, 'italic'],
        ['5.', false, false, 'italic'],
      ],
    )
    assert.equal(
      await page
        .locator('[data-testid="song-row"]')
        .first()
        .locator('.play-count')
        .getAttribute('title'),
      '9',
    )
    await page.close()
  })
})
