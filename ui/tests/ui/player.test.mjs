import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

function song(songName) {
  return {
    id: 'local:abc',
    uid: 'guest',
    songName,
    albumImg: 'images/default_cover.png',
    albumName: '',
    artistNames: '歌手甲,歌手乙',
    fileName: 'a',
    path: '/music',
    size: 1,
    audioFrom: 'LOCAL_FILE_SYSTEM',
    fileId: 'abc',
    fileExt: 'mp3',
    tags: ['local'],
    duration: 100,
    durationFmt: '01:40',
    createTime: 0,
    updateTime: 0,
    hasMetadata: false,
    topPick: -1,
    playCount: 0,
  }
}

async function openBar(title = '晴天') {
  const page = await openPage(browser, '/', {
    stores: { [STORE]: { ver: 0, theme: 'DARK', 'player.playing': song(title) } },
  })
  await mounted(page)
  return page
}

const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__FAKE_HOST__.emit(e, p), [event, payload])
const playedPercent = (page) =>
  page.evaluate(() => {
    const played = document.querySelector('[data-testid="progress-played"]')
    return (played.getBoundingClientRect().width / played.parentElement.clientWidth) * 100
  })
const labels = (page) =>
  page.evaluate(() =>
    ['time-current', 'time-total'].map(
      (id) => document.querySelector(`[data-testid="${id}"]`).textContent,
    ),
  )
const seeks = (page) =>
  page.evaluate(() => window.__FAKE_HOST__.callsOf('seek').map((c) => c.args.val))

async function barBox(page) {
  return page.locator('[data-testid="progress-bar"]').boundingBox()
}

describe('playing bar', () => {
  it('shows the playing song and follows "ontimeupdate"; duration 0 reads 0:00', async () => {
    const page = await openBar()
    assert.equal(await page.locator('[data-testid="player-title"]').innerText(), '晴天')
    assert.equal(await page.locator('[data-testid="player-artists"]').innerText(), '歌手甲,歌手乙')
    assert.deepEqual(await labels(page), ['0:00', '0:00'])
    assert.equal(await playedPercent(page), 0)

    await emit(page, 'ontimeupdate', { current_duration: 65000, total_duration: 130000 })
    await page.waitForFunction(
      () => document.querySelector('[data-testid="time-current"]').textContent === '1:05',
    )
    assert.deepEqual(await labels(page), ['1:05', '2:10'])
    assert.ok(Math.abs((await playedPercent(page)) - 50) < 0.5)

    await emit(page, 'ondevicechange', 0)
    await page.waitForFunction(
      () => document.querySelector('[data-testid="time-total"]').textContent === '0:00',
    )
    assert.equal(await playedPercent(page), 0)
    await page.close()
  })

  it('a drag past either end clamps; a seek into the unbuffered part is ignored and the thumb returns', async () => {
    const page = await openBar()
    await emit(page, 'ontimeupdate', { current_duration: 10000, total_duration: 100000 })
    await emit(page, 'onbuffer', 0.3)
    const box = await barBox(page)
    const y = box.y + box.height / 2

    await page.mouse.move(box.x + box.width * 0.2, y)
    await page.mouse.down()
    await page.mouse.move(box.x - 150, y)
    assert.equal(await playedPercent(page), 0)
    await page.mouse.move(box.x + box.width + 150, y)
    assert.ok(Math.abs((await playedPercent(page)) - 100) < 0.5)
    await page.mouse.move(box.x - 150, y)
    await page.mouse.up()
    // Released past the left end: a seek to 0, inside the buffered part.
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('seek').length === 1)
    assert.deepEqual(await seeks(page), [0])

    await emit(page, 'ontimeupdate', { current_duration: 10000, total_duration: 100000 })
    await page.mouse.click(box.x + box.width * 0.8, y)
    await page.waitForTimeout(200)
    assert.deepEqual(await seeks(page), [0], 'no seek beyond the buffered 30 %')
    assert.ok(Math.abs((await playedPercent(page)) - 10) < 0.5)

    // A press without movement seeks to the pressed point when it is buffered.
    await page.mouse.click(box.x + box.width * 0.25, y)
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('seek').length === 2)
    const [, to] = await seeks(page)
    assert.ok(Math.abs(to - 25000) <= 1000, `seek to ${to}`)
    await page.close()
  })

  it('the title scrolls only when wider than its 200 px box', async () => {
    for (const [title, scrolls] of [
      ['短标题', false],
      ['一个非常非常长的歌曲名字，长到两百像素的盒子根本放不下它的全部内容', true],
    ]) {
      const page = await openBar(title)
      await page.waitForTimeout(300)
      const state = () =>
        page.evaluate(() => {
          const track = document.querySelector('.title-track')
          return { copies: track.children.length, transform: track.style.transform }
        })
      const first = await state()
      await page.waitForTimeout(300)
      const later = await state()
      assert.equal(first.copies, scrolls ? 2 : 1, title)
      if (scrolls) assert.notEqual(first.transform, later.transform)
      else assert.equal(later.transform, '')
      await page.close()
    }
  })

  it('space types into the search box, and on a focused button toggles playback without clicking it', async () => {
    const page = await openBar()
    await page.evaluate(() =>
      window.__FAKE_HOST__.answer('status', { play_status: 'PLAYING', msg: '' }),
    )
    const toggles = () => page.evaluate(() => window.__FAKE_HOST__.callsOf('play_or_pause').length)
    const box = page.locator('header input[placeholder="歌曲 专辑 歌手"]')
    await box.fill('a')
    await box.press('Space')
    assert.equal(await box.inputValue(), 'a ')
    assert.equal(await toggles(), 0)

    await page.focus('[data-testid="play-mode"]')
    await page.keyboard.press('Space')
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('play_or_pause').length === 1)
    assert.equal(
      await page.locator('[data-testid="play-mode"] i').getAttribute('class'),
      'icon-MingcuteRepeatLine',
      'the mode button was not clicked',
    )
    await page.close()
  })

  it('the mode button cycles through the four icons and stores the mode', async () => {
    const page = await openBar()
    const icons = []
    for (let i = 0; i < 4; i++) {
      await page.click('[data-testid="play-mode"]')
      icons.push(await page.locator('[data-testid="play-mode"] i').getAttribute('class'))
    }
    assert.deepEqual(icons, [
      'icon-MingcuteShuffle2Line',
      'icon-MingcuteRadarLine',
      'icon-MingcuteRepeatOneLine',
      'icon-MingcuteRepeatLine',
    ])
    await page.click('[data-testid="play-mode"]')
    await page.waitForFunction(
      (store) => window.__FAKE_HOST__.stores.get(store)?.get('player.playMode') === 'SHUFFLE',
      STORE,
    )
    await page.close()
  })

  it('shows the pending rings while a stream is pending', async () => {
    const page = await openBar()
    assert.equal(await page.locator('[data-testid="pending"]').count(), 0)
    await emit(page, 'onstatuschange', 'PENDING')
    await page.locator('[data-testid="pending"]').waitFor()
    await emit(page, 'onstart', 'onstart')
    await page.locator('[data-testid="pending"]').waitFor({ state: 'detached' })
    assert.equal(
      await page.locator('[data-testid="play-pause"] i').getAttribute('class'),
      'icon-MingcutePauseFill',
    )
    await page.close()
  })
})

describe('lyric overlay', () => {
  it('highlights the line of the current time; without lyrics it says so', async () => {
    const page = await openBar()
    await page.evaluate(() => {
      const text = '[00:01.00]第一行\n[00:03.00]第二行\n[00:05.00]第三行'
      const bytes = new TextEncoder().encode(text)
      window.__FAKE_HOST__.files.set('/music/a.lrc', btoa(String.fromCharCode(...bytes)))
    })
    await page.click('[data-testid="lyric-toggle"]')
    await page.locator('[data-testid="lyric-line"]').first().waitFor()
    await emit(page, 'ontimeupdate', { current_duration: 3500, total_duration: 10000 })
    await page.waitForFunction(
      () => document.querySelector('.line.active')?.textContent.trim() === '第二行',
    )
    // A boundary belongs to the earlier line; a time before the first line changes nothing.
    await emit(page, 'ontimeupdate', { current_duration: 5000, total_duration: 10000 })
    await emit(page, 'ontimeupdate', { current_duration: 500, total_duration: 10000 })
    await page.waitForTimeout(100)
    assert.equal(await page.locator('.line.active').innerText(), '第二行')

    await page.click('[data-testid="lyric-close"]')
    await page.locator('[data-view="Lyric"]').waitFor({ state: 'detached' })
    await page.evaluate(() => window.__FAKE_HOST__.files.delete('/music/a.lrc'))
    await page.click('[data-testid="player-cover"]')
    // The cached copy survives the .lrc being gone.
    await page.locator('[data-testid="lyric-line"]').first().waitFor()
    await page.close()

    const bare = await openBar()
    await bare.click('[data-testid="lyric-toggle"]')
    assert.equal(
      await bare.locator('[data-testid="lyric-not-found"]').textContent(),
      ' Not Found Lyric ',
    )
    await bare.close()
  })
})
