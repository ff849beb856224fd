import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE, localSong } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

let seq = 0
/** The browser profile lives for the whole file: each case opens its own account's library. */
async function openApp() {
  const accountId = `pl${Date.now().toString(36)}${seq++}`
  const page = await openPage(browser, '/', {
    stores: {
      [STORE]: { ver: 0, theme: 'DARK', account: { accountId, username: 'u', uuid: 'u' } },
    },
  })
  await mounted(page)
  return { page, accountId }
}

function song(n) {
  return localSong({
    id: `local:s${n}`,
    songName: `歌曲 ${n}`,
    albumName: `专辑 ${n}`,
    artistNames: `歌手 ${n}`,
    fileName: `s${n}.mp3`,
    path: `/music/s${n}.mp3`,
    size: 1,
    fileId: `s${n}`,
  })
}

const rowNames = (page) => page.locator('[data-testid="favorite-row"]').allInnerTexts()
const stored = (page) =>
  page.evaluate(async () =>
    (await window.__FAVORITES__.stored()).map((l) => ({
      id: l.id,
      name: l.favoriteName,
      order: l.order,
      updateTime: l.updateTime,
      createTime: l.createTime,
      audios: l.audios.map((s) => s.id),
    })),
  )
const chooseFromMenu = (page, text) =>
  page.evaluate(
    (t) =>
      window.__FAKE_HOST__.answer(
        'plugin:menu|popup',
        ({ items }) => items.find((i) => i.text === t)?.id ?? null,
      ),
    text,
  )
const box = (page) => page.locator('.el-message-box')

/** Types a name into the open prompt and presses its confirm button. */
async function submitPrompt(page, name) {
  const input = box(page).locator('input')
  await input.fill(name)
  await box(page).locator('.custom-confirm-button').click()
}

async function createThroughPrompt(page, name) {
  const before = (await rowNames(page)).length
  await page.locator('[data-testid="favorite-add"]').click()
  await box(page).waitFor()
  await submitPrompt(page, name)
  await page.waitForFunction(
    (n) => document.querySelectorAll('[data-testid="favorite-row"]').length === n,
    before + 1,
  )
  await box(page).waitFor({ state: 'hidden' })
}

/** Drags one row by its handle onto the upper half of another. */
async function drag(page, handle, target) {
  const from = await handle.boundingBox()
  const to = await target.boundingBox()
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2)
  await page.mouse.down()
  // The drag list takes a moment to pick the row up before it follows the pointer.
  await page.waitForTimeout(100)
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 5, { steps: 3 })
  await page.waitForTimeout(100)
  await page.mouse.move(from.x + from.width / 2, to.y + 3, { steps: 15 })
  await page.waitForTimeout(100)
  await page.mouse.up()
}

describe('sidebar playlists', () => {
  it('the prompt creates playlists newest first and refuses a bad name with "无效歌单名"', async () => {
    const { page, accountId } = await openApp()
    await page.locator('[data-testid="favorite-add"]').click()
    await box(page).waitFor()
    assert.equal(await box(page).locator('.el-message-box__title').innerText(), '新建歌单')
    assert.equal(await box(page).locator('.el-message-box__message').innerText(), '歌单名')
    const confirm = box(page).locator('.custom-confirm-button')
    assert.equal(await confirm.innerText(), '创建')
    assert.equal(
      await confirm.evaluate((b) => getComputedStyle(b).color),
      'rgb(255, 255, 255)',
      'the confirm text is white',
    )
    assert.deepEqual(await box(page).locator('button.is-round').allInnerTexts(), ['取消', '创建'])

    for (const bad of ['a b', '.hidden', 'a/b', 'abcdefghijklmn']) {
      await submitPrompt(page, bad)
      await box(page).locator('.el-message-box__errormsg').waitFor()
      assert.equal(await box(page).locator('.el-message-box__errormsg').innerText(), '无效歌单名')
    }
    await submitPrompt(page, '早晨')
    await page.locator('.el-message', { hasText: '歌单创建成功' }).waitFor()
    await page.locator('[data-testid="favorite-row"]').first().waitFor()
    await createThroughPrompt(page, '十三个字符的歌单名称好长啊')

    assert.deepEqual(await rowNames(page), ['十三个字符的歌单名称好长啊', '早晨'])
    const lists = await stored(page)
    assert.deepEqual(
      lists.map((l) => l.name),
      ['十三个字符的歌单名称好长啊', '早晨'],
    )
    for (const l of lists) {
      assert.match(l.id, new RegExp(`^u${accountId}:[0-9a-f]{32}$`))
      assert.equal(l.order, l.createTime)
      assert.deepEqual(l.audios, [])
    }
    await page.close()
  })

  it('the row menu renames (prefilled prompt) and deletes a playlist', async () => {
    const { page } = await openApp()
    await createThroughPrompt(page, '旧名')
    await createThroughPrompt(page, '留下')
    const [, before] = await stored(page)

    await chooseFromMenu(page, '重命名')
    await page
      .locator('[data-testid="favorite-row"]', { hasText: '旧名' })
      .click({ button: 'right' })
    await box(page).waitFor()
    assert.equal(await box(page).locator('.el-message-box__title').innerText(), '重命名歌单')
    assert.equal(await box(page).locator('input').inputValue(), '旧名')
    assert.equal(await box(page).locator('.custom-confirm-button').innerText(), '重命名')
    await submitPrompt(page, 'a#b')
    await box(page).locator('.el-message-box__errormsg').waitFor()
    await submitPrompt(page, '新名')
    await page.locator('.el-message', { hasText: '重命名成功' }).waitFor()
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-testid="favorite-row"]')].some(
        (r) => r.textContent.trim() === '新名',
      ),
    )
    const renamed = (await stored(page)).find((l) => l.id === before.id)
    assert.equal(renamed.name, '新名')
    assert.equal(renamed.order, before.order)
    assert.equal(renamed.createTime, before.createTime)
    assert.ok(renamed.updateTime >= before.updateTime)

    await chooseFromMenu(page, '删除')
    await page
      .locator('[data-testid="favorite-row"]', { hasText: '新名' })
      .click({ button: 'right' })
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="favorite-row"]').length === 1,
    )
    assert.deepEqual(await rowNames(page), ['留下'])
    assert.deepEqual(
      (await stored(page)).map((l) => l.name),
      ['留下'],
    )
    await page.close()
  })

  it('dragging the second above the first stores order 1 and 0 and survives a restart', async () => {
    const { page } = await openApp()
    await createThroughPrompt(page, '第一')
    await createThroughPrompt(page, '第二')
    await createThroughPrompt(page, '第三')
    assert.deepEqual(await rowNames(page), ['第三', '第二', '第一'])

    const rows = page.locator('[data-testid="favorite-row"]')
    // The list's drag-sort loads when the pointer first comes over it.
    await rows.nth(1).locator('.favorite-cover').hover()
    await page.locator('[data-testid="favorite-list"][data-drag-sort="ready"]').waitFor()
    await drag(page, rows.nth(1).locator('.favorite-cover'), rows.nth(0))
    await page.waitForFunction(
      () => document.querySelector('[data-testid="favorite-row"]').textContent.trim() === '第二',
    )
    assert.deepEqual(await rowNames(page), ['第二', '第三', '第一'])
    await page.waitForFunction(async () =>
      (await window.__FAVORITES__.stored()).every((l) => l.order < 3),
    )
    const lists = await stored(page)
    assert.deepEqual(
      lists.map((l) => [l.name, l.order]),
      [
        ['第二', 2],
        ['第三', 1],
        ['第一', 0],
      ],
    )

    await page.reload()
    await mounted(page)
    await page.locator('[data-testid="favorite-row"]').nth(2).waitFor()
    assert.deepEqual(await rowNames(page), ['第二', '第三', '第一'])
    await page.close()
  })
})

describe('playlist view', () => {
  it('shows the playlist, reorders its songs by drag, follows changes and plays it', async () => {
    const { page } = await openApp()
    await createThroughPrompt(page, '通勤')
    const [list] = await stored(page)
    for (const n of [1, 2, 3])
      await page.evaluate(([id, s]) => window.__FAVORITES__.addAudio(id, s), [list.id, song(n)])

    await page.locator('[data-testid="favorite-row"]').first().click()
    await page.waitForURL(/\/favorote\?id=/)
    await page.locator('[data-view="Favorite"] [data-testid="song-row"]').nth(2).waitFor()
    assert.equal(
      await page.locator('[data-testid="favorite-header"] [data-testid="detail-name"]').innerText(),
      '通勤',
    )
    const facts = await page.locator('[data-testid="favorite-facts"]').innerText()
    assert.match(facts, /创建日期: \d{4}-\d{2}-\d{2}/)
    assert.match(facts, /最后修改: \d{4}-\d{2}-\d{2}/)
    assert.match(facts, /数量: 3/)
    const songNames = () =>
      page.locator('[data-view="Favorite"] [data-testid="song-row"] .song-name').allInnerTexts()
    assert.deepEqual(await songNames(), ['歌曲 1', '歌曲 2', '歌曲 3'])

    const rows = page.locator('[data-view="Favorite"] [data-testid="song-row"]')
    await drag(page, rows.nth(2), rows.nth(0))
    await page.waitForFunction(async () => {
      const [l] = await window.__FAVORITES__.stored()
      return l.audios[0].id === 'local:s3'
    })
    assert.deepEqual(await songNames(), ['歌曲 3', '歌曲 1', '歌曲 2'])
    const [after] = await stored(page)
    assert.deepEqual(after.audios, ['local:s3', 'local:s1', 'local:s2'])
    assert.ok(after.updateTime > list.updateTime)

    // A rename from the sidebar reaches the open view through the collection's changes.
    await chooseFromMenu(page, '重命名')
    await page.locator('[data-testid="favorite-row"]').first().click({ button: 'right' })
    await box(page).waitFor()
    await submitPrompt(page, '下班')
    await page.waitForFunction(
      () =>
        document
          .querySelector('[data-testid="favorite-header"] [data-testid="detail-name"]')
          .textContent.trim() === '下班',
    )

    await page.locator('[data-testid="favorite-header"] [data-testid="detail-play"]').click()
    await page.waitForFunction(() => window.__PLAYBACK__.playlist.playlist.length === 3)
    assert.deepEqual(
      await page.evaluate(() => window.__PLAYBACK__.playlist.playlist.map((s) => s.id)),
      ['local:s3', 'local:s1', 'local:s2'],
    )
    await page.close()
  })
})
