import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startBrowser, openWithLibrary as openLibraryPage, localSong } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

const T = Date.UTC(2026, 0, 1)
const MiB = 1024 * 1024

function song(id, songName, extra = {}) {
  return localSong({
    id,
    songName,
    albumName: '未知',
    artistNames: '未知',
    fileName: songName,
    fileId: id,
    createTime: T,
    updateTime: T,
    ...extra,
  })
}

function album(albumId, albumName, extra = {}) {
  return {
    id: `uguest:${albumId}`,
    uid: 'guest',
    albumId,
    albumName,
    albumImg: 'images/default_cover.png',
    artistId: '',
    artistName: '',
    albumRelease: '',
    createTime: T,
    updateTime: T,
    ...extra,
  }
}

function artist(artistId, artistName, extra = {}) {
  return {
    id: `uguest:${artistId}`,
    uid: 'guest',
    artistId,
    artistName,
    artistImg: 'images/default_cover.png',
    createTime: T,
    updateTime: T,
    ...extra,
  }
}

const openWithLibrary = (path, library, settings) =>
  openLibraryPage(browser, path, library, settings)

const texts = (page, selector) => page.locator(selector).allInnerTexts()
const tabLabels = (page) => texts(page, '.el-tabs__item')
const rowNames = (page) => texts(page, '[data-testid="song-row"] .song-name')
const queueIds = (page) =>
  page.evaluate(() => window.__PLAYBACK__.playlist.playlist.map((s) => s.id))
const chooseFromMenu = (page, id) =>
  page.evaluate((chosen) => {
    window.__menus = []
    window.__FAKE_HOST__.answer('plugin:menu|popup', ({ items }) => {
      window.__menus.push(items)
      return chosen
    })
  }, id)

describe('search', () => {
  it('counts hits per tab, matches without regard to case, and searches again for a new keyword', async () => {
    const page = await openWithLibrary('/search?keyword=LOVE', {
      audios: [
        song('local:1', 'Love Story', { updateTime: T + 1 }),
        song('local:2', 'lovely day', { updateTime: T + 3 }),
        song('local:3', 'GLOVES', { updateTime: T + 2 }),
        song('local:4', 'Yesterday', { updateTime: T + 4 }),
      ],
      albums: [album('al1', 'LOVE 专辑'), album('al2', 'Other')],
      artists: [artist('ar1', 'Lover Boy'), artist('ar2', 'Nobody')],
    })
    await page.waitForFunction(() =>
      document.querySelector('.el-tabs__item')?.textContent.includes('歌曲 3'),
    )
    assert.deepEqual(await tabLabels(page), ['歌曲 3', '专辑 1', '歌手 1'])
    assert.equal(await page.locator('[data-testid="view-title"]').innerText(), 'LOVE')
    assert.deepEqual(await rowNames(page), ['lovely day', 'GLOVES', 'Love Story'])

    // A new keyword from the top bar while the page is open.
    const box = page.locator('header input[placeholder="歌曲 专辑 歌手"]')
    await box.fill('yes')
    await box.press('Enter')
    await page.waitForFunction(() =>
      document.querySelector('.el-tabs__item')?.textContent.includes('歌曲 1'),
    )
    assert.deepEqual(await tabLabels(page), ['歌曲 1', '专辑 0', '歌手 0'])
    assert.deepEqual(await rowNames(page), ['Yesterday'])
    await page.close()
  })

  it('shows the songs a page at a time under the count of all of them', async () => {
    const page = await openWithLibrary('/search?keyword=hit', {
      audios: Array.from({ length: 60 }, (_, i) =>
        song(`local:${i}`, `hit ${i}`, { updateTime: T + i }),
      ),
    })
    const rows = page.locator('[data-testid="song-row"]')
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="song-row"]').length)
    assert.deepEqual(await tabLabels(page), ['歌曲 60', '专辑 0', '歌手 0'])
    assert.equal(await rows.count(), 50)
    await rows.last().scrollIntoViewIfNeeded()
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="song-row"]').length === 60,
    )
    const names = await rowNames(page)
    assert.deepEqual([names[0], names[59]], ['hit 59', 'hit 0'])
    await page.close()
  })

  it('album and artist tiles open their detail page with the source id only', async () => {
    const page = await openWithLibrary('/search?keyword=o', {
      albums: [album('al1', 'Solo')],
      artists: [artist('ar1', 'Tom')],
    })
    await page.locator('.el-tabs__item', { hasText: '专辑 1' }).click()
    await page.locator('[data-testid="album-results"] [data-testid="tile"]').click()
    await page.waitForURL(/\/album\/detail/)
    assert.equal(new URL(page.url()).search, '?albumId=al1')
    await page.locator('[data-testid="detail-name"]', { hasText: 'Solo' }).waitFor()

    await page.goBack()
    await page.locator('.el-tabs__item', { hasText: '歌手 1' }).click()
    await page.locator('[data-testid="artist-results"] [data-testid="tile"]').click()
    await page.waitForURL(/\/artist\/detail/)
    assert.equal(new URL(page.url()).search, '?artistId=ar1')
    await page.locator('[data-testid="detail-name"]', { hasText: 'Tom' }).waitFor()
    await page.close()
  })
})

describe('album detail', () => {
  it('lists the songs by position on the album and plays them in that order', async () => {
    const onAlbum = (id, name, indexAlbum, updateTime) =>
      song(id, name, {
        albumId: 'al1',
        albumName: 'Album One',
        artistIds: 'ar1,ar2',
        artistNames: 'A,B',
        indexAlbum,
        updateTime,
      })
    const page = await openWithLibrary('/album/detail?albumId=al1', {
      audios: [
        onAlbum('local:c', 'Third', 3, T + 9),
        onAlbum('local:a', 'First', 1, T + 1),
        onAlbum('local:b', 'Second', 2, T + 5),
        song('local:x', 'Elsewhere', { albumId: 'al2', indexAlbum: 1 }),
      ],
      albums: [
        album('al1', 'Album One', {
          artistId: 'ar1,ar2',
          artistName: 'A,B',
          albumRelease: '2020-05-01',
        }),
      ],
      artists: [artist('ar1', 'A'), artist('ar2', 'B')],
    })
    await page.locator('[data-testid="song-row"]').nth(2).waitFor()
    assert.deepEqual(await rowNames(page), ['First', 'Second', 'Third'])
    assert.deepEqual(await texts(page, '[data-testid="song-row"] .col-index'), ['1', '2', '3'])
    assert.equal(await page.locator('[data-testid="song-row"] .song-cover').count(), 0)
    assert.equal(await page.locator('[data-testid="detail-name"]').innerText(), 'Album One')
    const header = page.locator('[data-testid="album-detail"]')
    assert.ok((await header.innerText()).includes('2020-05-01'))
    assert.deepEqual(
      await page
        .locator('[data-testid="album-artists"] a')
        .evaluateAll((as) => as.map((a) => [a.textContent, new URL(a.href).search])),
      [
        ['A', '?artistId=ar1'],
        ['B', '?artistId=ar2'],
      ],
    )

    await page.locator('[data-testid="detail-play"]').click()
    await page.waitForFunction(() => window.__PLAYBACK__.playlist.playing.id === 'local:a')
    assert.deepEqual(await queueIds(page), ['local:a', 'local:b', 'local:c'])

    // The artist link leads to that artist's page in the same view.
    await page.locator('[data-testid="album-artists"] a', { hasText: 'B' }).click()
    await page.locator('[data-testid="artist-detail"] [data-testid="detail-name"]').waitFor()
    assert.equal(await page.locator('[data-testid="detail-name"]').innerText(), 'B')
    await page.close()
  })
})

describe('artist detail', () => {
  it('shows songs and albums in tabs; an album tile deletes itself and opens by album id', async () => {
    const page = await openWithLibrary('/artist/detail?artistId=ar1', {
      audios: [
        song('local:1', 'Solo Song', {
          artistIds: 'ar1',
          artistNames: 'Singer',
          albumId: 'al1',
          albumName: 'Old Album',
          updateTime: T + 1,
        }),
        song('local:2', 'Duet', {
          artistIds: 'ar9,ar1',
          artistNames: 'Guest,Singer',
          updateTime: T + 2,
        }),
        song('local:3', 'Not Hers', { artistIds: 'ar2', artistNames: 'Other' }),
      ],
      albums: [
        album('al1', 'Old Album', { artistId: 'ar1', updateTime: T + 1 }),
        album('al2', 'New Album', { artistId: 'ar1', updateTime: T + 2 }),
        album('al3', 'Someone Else', { artistId: 'ar2' }),
      ],
      artists: [artist('ar1', 'Singer')],
    })
    await page.waitForFunction(() =>
      document.querySelector('.el-tabs__item')?.textContent.includes('歌曲 2'),
    )
    assert.deepEqual(await tabLabels(page), ['歌曲 2', '专辑 2'])
    assert.equal(await page.locator('[data-testid="detail-name"]').innerText(), 'Singer')
    assert.deepEqual(await rowNames(page), ['Duet', 'Solo Song'])
    // Artists are plain text here; the album is a link.
    assert.equal(await page.locator('[data-testid="song-row"] .col-artists a').count(), 0)
    assert.deepEqual(await texts(page, '[data-testid="song-row"] .col-album a'), ['Old Album'])

    await page.locator('[data-testid="detail-play"]').click()
    await page.waitForFunction(() => window.__PLAYBACK__.playlist.playing.id === 'local:2')
    assert.deepEqual(await queueIds(page), ['local:2', 'local:1'])

    await page.locator('.el-tabs__item', { hasText: '专辑 2' }).click()
    assert.deepEqual(await texts(page, '[data-testid="tile"]'), ['New Album', 'Old Album'])
    await chooseFromMenu(page, 'remove')
    await page.locator('[data-testid="tile"]', { hasText: 'New Album' }).click({ button: 'right' })
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="tile"]').length === 1)
    assert.deepEqual(await tabLabels(page), ['歌曲 2', '专辑 1'])
    const menu = await page.evaluate(() => window.__menus[0])
    assert.deepEqual(
      menu.map((i) => [i.id, i.text]),
      [['remove', '删除']],
    )
    const stored = await page.evaluate(() =>
      window.__LIBRARY__
        .collection('albums')
        .db.get('uguest:al2')
        .then(
          () => 'present',
          (e) => e.status,
        ),
    )
    assert.equal(stored, 404)

    await page.locator('[data-testid="tile"]', { hasText: 'Old Album' }).click()
    await page.waitForURL(/\/album\/detail/)
    assert.equal(new URL(page.url()).search, '?albumId=al1')
    await page.locator('[data-testid="album-detail"] [data-testid="detail-name"]').waitFor()
    assert.deepEqual(await rowNames(page), ['Solo Song'])
    await page.close()
  })
})

describe('artist detail with many songs', () => {
  it('counts them all, draws them page by page as the list scrolls, and plays them all', async () => {
    const songs = Array.from({ length: 75 }, (_, n) =>
      song(`local:${n}`, `Track ${n}`, { artistIds: 'ar1', updateTime: T + n }),
    )
    const page = await openWithLibrary('/artist/detail?artistId=ar1', {
      audios: songs,
      artists: [artist('ar1', 'Singer')],
    })
    await page.waitForFunction(() =>
      document.querySelector('.el-tabs__item')?.textContent.includes('歌曲 75'),
    )
    const rows = page.locator('[data-testid="song-row"]')
    await rows.nth(49).waitFor()
    assert.equal(await rows.count(), 50)
    // Newest first: the first page ends at Track 25.
    assert.equal(await rows.nth(49).locator('.song-name').innerText(), 'Track 25')

    // Down to the end, again as each page lengthens the list, until the list says it ended.
    await page.waitForFunction(() => {
      const list = document.querySelector('[data-testid="paged-scroll"]')
      list.scrollTop = list.scrollHeight
      return document.querySelector('[data-testid="list-end"]') !== null
    })
    assert.equal(await rows.count(), 75)

    await page.locator('[data-testid="detail-play"]').click()
    await page.waitForFunction(() => window.__PLAYBACK__.playlist.playlist.length === 75)
    assert.deepEqual(await queueIds(page), songs.map((s) => s.id).reverse())
    await page.close()
  })
})

describe('editor', () => {
  it('shows the file facts with the size in whole MiB, and nothing before " MB" for size 0', async () => {
    const page = await openWithLibrary('/editor?audioId=local:big', {
      audios: [
        song('local:big', '大文件', { size: 5.9 * MiB, fileName: 'big', fileId: 'f-big' }),
        song('local:empty', '空文件', { size: 0 }),
      ],
    })
    const lines = () => texts(page, '[data-testid="editor-facts"] .line')
    await page.locator('[data-testid="editor-song-name"]', { hasText: '大文件' }).waitFor()
    assert.deepEqual(await lines(), [
      '音频名: 大文件',
      '文件名: big',
      '文件id: f-big',
      '大小: 5 MB',
      '文件源: LOCAL_FILE_SYSTEM',
    ])
    await page.goto(browser.base + '/editor?audioId=local:empty')
    await page.locator('[data-testid="editor-song-name"]', { hasText: '空文件' }).waitFor()
    // innerText folds the two spaces; the text node keeps them.
    assert.equal(
      await page.locator('[data-testid="editor-size"]').evaluate((e) => e.textContent.trim()),
      '大小:  MB',
    )
    await page.close()
  })

  it('a failed search shows "搜索音频元信息失败" without a close button, from the button and from Enter', async () => {
    const page = await openWithLibrary('/editor?audioId=local:1', {
      audios: [song('local:1', '歌')],
    })
    await page.locator('[data-testid="editor-song-name"]', { hasText: '歌' }).waitFor()
    await page.locator('[data-testid="editor-keyword"]').fill('晴天')
    await page.locator('[data-testid="editor-search"]').click()
    const toast = page.locator('.el-message', { hasText: '搜索音频元信息失败' })
    await toast.first().waitFor()
    assert.equal(await page.locator('.el-message .el-message__closeBtn').count(), 0)
    // The field is usable again once the call ended.
    await page.waitForFunction(
      () => !document.querySelector('[data-testid="editor-keyword"]').disabled,
    )
    await page.locator('[data-testid="editor-keyword"]').press('Enter')
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('.el-message')].filter((m) =>
          m.textContent.includes('搜索音频元信息失败'),
        ).length === 2,
    )
    assert.equal(await page.locator('[data-testid="candidate"]').count(), 0)
    await page.close()
  })
})
