import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mounted, openPage, startBrowser, STORE, localSong } from './harness.mjs'

let browser
before(async () => {
  browser = await startBrowser()
})
after(() => browser?.close())

function song(songName) {
  return localSong({
    id: 'local:abc',
    songName,
    artistNames: '歌手甲,歌手乙',
    fileName: 'a',
    size: 1,
    fileId: 'abc',
  })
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

    // Another song while the overlay is shown: its own lines replace the old ones.
    await page.evaluate(
      async (next) => {
        const bytes = new TextEncoder().encode('[00:01.00]另一首')
        window.__FAKE_HOST__.files.set('/music/b.lrc', btoa(String.fromCharCode(...bytes)))
        await window.__PLAYBACK__.player.playWithAudio(next)
      },
      { ...song('别的歌'), id: 'local:other', fileName: 'b', fileId: 'other' },
    )
    await page.waitForFunction(
      () => document.querySelector('[data-testid="lyric-line"]')?.textContent.trim() === '另一首',
    )
    await page.evaluate(
      async (first) => window.__PLAYBACK__.player.playWithAudio(first),
      song('晴天'),
    )
    await page.waitForFunction(
      () => document.querySelector('[data-testid="lyric-line"]')?.textContent.trim() === '第一行',
    )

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

describe('queue drawer', () => {
  const queueSong = (n) => ({ ...song(`歌曲 ${n}`), id: `local:${n}`, fileName: `s${n}` })

  async function openQueue(size, playingAt) {
    const page = await openBar()
    const songs = Array.from({ length: size }, (_, n) => queueSong(n))
    await page.evaluate(
      async ([list, at]) => {
        await window.__PLAYBACK__.player.playAudios(list)
        await window.__PLAYBACK__.player.playWithIdx(at)
      },
      [songs, playingAt],
    )
    await page.click('[data-testid="queue"]')
    await page.locator('[data-testid="queue-drawer"]').waitFor()
    // Settled: slid fully in from the right edge.
    await page.waitForFunction(
      () =>
        Math.round(
          document.querySelector('.el-drawer.queue-drawer').getBoundingClientRect().left,
        ) ===
        innerWidth - 350,
    )
    await page.waitForTimeout(100)
    return page
  }
  const rowNames = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('[data-testid="queue-row"] .row-name')].map(
        (e) => e.textContent,
      ),
    )

  it('lists the queue with its count, the playing row highlighted and scrolled to the centre', async () => {
    const page = await openQueue(30, 20)
    assert.equal(await page.locator('.queue-title').innerText(), '播放列表30')
    const box = await page.locator('.el-drawer.queue-drawer').boundingBox()
    assert.equal(Math.round(box.width), 350)
    assert.equal(Math.round(box.y), 100)
    assert.equal(Math.round(box.height), 700 - 220)
    assert.equal(
      await page.locator('[data-testid="queue-row"].playing .row-name').innerText(),
      '歌曲 20',
    )
    await page.waitForFunction(() => {
      const list = document.querySelector('.queue-rows').getBoundingClientRect()
      const row = document
        .querySelector('[data-testid="queue-row"].playing')
        .getBoundingClientRect()
      return Math.abs(row.top + row.height / 2 - (list.top + list.height / 2)) < 2
    })
    await page.close()
  })

  it('double-click plays a row; the menu removes one and empties the queue', async () => {
    const page = await openQueue(4, 0)
    await page.locator('[data-testid="queue-row"]').nth(2).dblclick()
    await page.waitForFunction(
      () => document.querySelector('[data-testid="player-title"]').textContent === '歌曲 2',
    )
    const chooseFromMenu = (text) =>
      page.evaluate(
        (t) =>
          window.__FAKE_HOST__.answer('plugin:menu|popup', ({ items }) => {
            return items.find((i) => i.text === t)?.id ?? null
          }),
        text,
      )
    await chooseFromMenu('删除')
    await page.locator('[data-testid="queue-row"]').nth(1).click({ button: 'right' })
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="queue-row"]').length === 3,
    )
    assert.deepEqual(await rowNames(page), ['歌曲 0', '歌曲 2', '歌曲 3'])

    await chooseFromMenu('清空播放列表')
    await page.locator('[data-testid="queue-row"]').first().click({ button: 'right' })
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="queue-row"]').length === 0,
    )
    assert.equal(await page.locator('.queue-title').innerText(), '播放列表0')
    assert.equal(await page.locator('[data-testid="player-title"]').innerText(), '未在播放')
    await page.close()
  })

  it('a drag reorders the queue and stamps every entry with one update time', async () => {
    const page = await openQueue(4, 0)
    const rows = page.locator('[data-testid="queue-row"]')
    const from = await rows.nth(0).boundingBox()
    const to = await rows.nth(2).boundingBox()
    await page.mouse.move(from.x + 40, from.y + from.height / 2)
    await page.mouse.down()
    // The drag list takes a moment to pick the row up before it follows the pointer.
    await page.waitForTimeout(100)
    await page.mouse.move(from.x + 40, from.y + from.height / 2 + 5, { steps: 3 })
    await page.waitForTimeout(100)
    await page.mouse.move(to.x + 40, to.y + to.height - 5, { steps: 15 })
    await page.waitForTimeout(100)
    await page.mouse.up()
    await page.waitForFunction(
      () => document.querySelector('[data-testid="queue-row"] .row-name').textContent !== '歌曲 0',
    )
    const state = await page.evaluate(() => {
      const list = window.__PLAYBACK__.playlist.playlist
      return {
        names: list.map((s) => s.songName),
        stamps: new Set(list.map((s) => s.updateTime)).size,
        current: window.__PLAYBACK__.playlist.currentIndex,
      }
    })
    assert.equal(state.names.length, 4)
    assert.notEqual(state.names[0], '歌曲 0')
    assert.equal(state.stamps, 1)
    assert.equal(state.current, state.names.indexOf('歌曲 0'))
    // The stamped queue reaches the stored queue: every entry, each with the new stamp.
    await page.waitForFunction(async () => {
      const queue = window.__PLAYBACK__.playlist.playlist
      const stored = await window.__PLAYBACK__.storedQueue()
      return (
        stored.length === queue.length && stored.every((s) => s.updateTime === queue[0].updateTime)
      )
    })
    await page.close()
  })
})

describe('restart', () => {
  it('the stored queue is loaded again after a reload', async () => {
    const page = await openBar()
    const names = ['甲', '乙', '丙'].map((n, i) => ({
      ...song(n),
      id: `local:r${i}`,
      updateTime: 1000 - i,
    }))
    await page.evaluate(async (list) => {
      await window.__PLAYBACK__.player.playAudios(list)
      await window.__PLAYBACK__.playlist.flush()
    }, names)
    await page.waitForFunction(async () => (await window.__PLAYBACK__.storedQueue()).length === 3)
    await page.reload()
    await mounted(page)
    await page.waitForFunction(() => window.__PLAYBACK__.playlist.playlist.length === 3)
    const restored = await page.evaluate(() =>
      window.__PLAYBACK__.playlist.playlist.map((s) => s.songName),
    )
    // Read back newest update time first.
    assert.deepEqual(restored, ['甲', '乙', '丙'])
    await page.close()
  })
})

describe('start-up cache trim', () => {
  it('runs once after mounting and trims the smallest audio files past the limit', async () => {
    const MiB = 1024 * 1024
    const root = '/home/user/.local/share/orvalin/caches'
    const page = await browser.context.newPage()
    await page.addInitScript(
      ([r, mib]) => {
        window.__FAKE_HOST_SEED__ = {
          stores: { '/home/user/.local/share/orvalin/.config': { ver: 0, 'cache.limit': 1 } },
        }
        // Sizes scripted once the in-memory host exists: 1.5 GiB in three audio files.
        const sizes = { a: 512 * mib, b: 256 * mib, c: 768 * mib }
        const install = () => {
          const host = window.__FAKE_HOST__
          if (!host) return void setTimeout(install, 0)
          host.folders.add(r)
          host.folders.add(`${r}/audios`)
          host.answer('plugin:fs|read_dir', () =>
            Object.keys(sizes).map((name) => ({ name, isFile: true, isDirectory: false })),
          )
          host.answer('plugin:fs|size', ({ path }) =>
            path === r ? 1536 * mib : sizes[path.split('/').pop()],
          )
          host.answer('plugin:fs|remove', () => null)
        }
        install()
      },
      [root, MiB],
    )
    await page.goto(browser.base + '/')
    await mounted(page)
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('plugin:fs|remove').length > 0)
    await page.waitForTimeout(200)
    const removed = await page.evaluate(() =>
      window.__FAKE_HOST__.callsOf('plugin:fs|remove').map((c) => c.args.path),
    )
    // Excess (1.5 − 1) GiB ÷ 0.5 GiB average = 1 file: the smallest.
    assert.deepEqual(removed, [`${root}/audios/b`])
    await page.close()
  })
})

describe('title marquee at the edge', () => {
  it('a title exactly as wide as its box stands still; one pixel wider scrolls', async () => {
    const page = await openBar()
    for (const [width, copies] of [
      [200, 1],
      [201, 2],
    ]) {
      await page.addStyleTag({
        content: `.title { display: inline-block; width: ${width}px !important; }`,
      })
      // A change of name runs the marquee again, once the new name is drawn.
      await page.evaluate(async (w) => {
        await window.__PLAYBACK__.player.playWithAudio({
          ...window.__PLAYBACK__.playlist.playing,
          id: `local:w${w}`,
          songName: `宽 ${w}`,
        })
      }, width)
      await page.waitForTimeout(200)
      assert.equal(
        await page.evaluate(() => document.querySelector('.title-track').children.length),
        copies,
        `${width} px`,
      )
    }
    await page.close()
  })
})

describe('volume', () => {
  it('the icon mutes and unmutes and shows it', async () => {
    const page = await openBar()
    const icon = page.locator('[data-testid="volume"] i')
    await page.click('[data-testid="volume"]')
    await page.waitForFunction(() =>
      document
        .querySelector('[data-testid="volume"] i')
        .classList.contains('icon-MingcuteVolumeMuteLine'),
    )
    await page.click('[data-testid="volume"]')
    await page.waitForFunction(() =>
      document
        .querySelector('[data-testid="volume"] i')
        .classList.contains('icon-MingcuteVolumeLine'),
    )
    assert.ok(await icon.isVisible())
    const gains = await page.evaluate(() =>
      window.__FAKE_HOST__.callsOf('set_volume').map((c) => c.args.val),
    )
    assert.deepEqual(gains, [0, 1])
    await page.close()
  })

  it('the slider moves the shown volume while dragged and applies it on release', async () => {
    const page = await openBar()
    await page.hover('[data-testid="volume"]')
    const handle = page.locator('.volume-slider .el-slider__button-wrapper')
    await handle.waitFor()
    const runway = await page.locator('.volume-slider .el-slider__runway').boundingBox()
    const start = await handle.boundingBox()
    await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2)
    await page.mouse.down()
    await page.mouse.move(runway.x + runway.width / 2, runway.y + runway.height * 0.7, { steps: 8 })
    const during = await page.evaluate(() => window.__FAKE_HOST__.callsOf('set_volume').length)
    await page.mouse.up()
    await page.waitForFunction(() => window.__FAKE_HOST__.callsOf('set_volume').length === 1)
    assert.equal(during, 0, 'nothing reaches the engine while dragging')
    const [gain] = await page.evaluate(() =>
      window.__FAKE_HOST__.callsOf('set_volume').map((c) => c.args.val),
    )
    assert.ok(Math.abs(gain - 0.3) <= 0.03, `gain ${gain}`)
    const stored = await page.evaluate(
      (store) => window.__FAKE_HOST__.stores.get(store).get('player.volume'),
      STORE,
    )
    assert.deepEqual(stored, { volume: Math.round(gain * 100), isMute: false })
    await page.close()
  })

  it('the favourite mark on the placeholder record does nothing', async () => {
    const page = await openPage(browser, '/')
    await mounted(page)
    await page.click('[data-testid="favourite"]')
    await page.waitForTimeout(200)
    assert.equal(
      await page.locator('[data-testid="favourite"] i').getAttribute('class'),
      'icon-MingcuteHeartLine',
    )
    await page.close()
  })
})
