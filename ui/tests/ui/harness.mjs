// A static server for the built page (with the history fallback the host applies) and a
// headless Debian Chromium driven by playwright-core.
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { extname, join, normalize } from 'node:path'
import { tmpdir } from 'node:os'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

/** Where the test build goes; a separate folder lets two checkouts' runs not collide. */
export const uitestDist = process.env.ORVALIN_UITEST_DIST ?? 'dist-uitest'

export const STORE = '/home/user/.local/share/orvalin/.config'

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
}

export function serve(dir) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost')
    let rel = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '')
    if (rel === '/splashscreen') rel = '/splashscreen.html'
    let file = join(dir, rel)
    try {
      if (!statSync(file).isFile()) throw new Error('not a file')
    } catch {
      file = join(dir, 'index.html')
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      resolve({ base: `http://127.0.0.1:${port}`, close: () => server.close() })
    })
  })
}

export async function startBrowser() {
  const dist = fileURLToPath(new URL(`../../${uitestDist}`, import.meta.url))
  const server = await serve(dist)
  const profile = mkdtempSync(join(tmpdir(), 'orvalin-ui-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1000, height: 700 },
  })
  context.setDefaultTimeout(10000)
  // The page may only ever reach the test server.
  await context.route(
    (url) => !url.href.startsWith(server.base),
    (route) => route.abort(),
  )
  return {
    base: server.base,
    context,
    async close() {
      await context.close()
      server.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

/** Opens a path on a fresh page; `seed` preloads the in-memory host. */
export async function openPage(browser, path, seed = {}) {
  const page = await browser.context.newPage()
  await page.addInitScript((s) => {
    window.__FAKE_HOST_SEED__ = s
  }, seed)
  await page.goto(browser.base + path)
  // The fake host is installed by a module the page imports on its own time,
  // which may come after the load event on a busy machine.
  await page.waitForFunction(() => window.__FAKE_HOST__ !== undefined)
  return page
}

/** Waits until the page has mounted and returns the time it did. */
export async function mounted(page) {
  await page.waitForFunction(() => performance.getEntriesByName('orvalin:mounted').length > 0)
  return page.evaluate(() => performance.getEntriesByName('orvalin:mounted')[0].startTime)
}

let libraryAccounts = 0

/**
 * A fresh account's library holding `library` (collection key → records), then `path`
 * opened on a new load of the page, as a user finds them after a scan.
 */
export async function openWithLibrary(browser, path, library = {}, settings = {}) {
  const accountId = `lib${++libraryAccounts}x${Date.now().toString(36)}`
  const seed = {
    stores: {
      [STORE]: {
        ver: 0,
        account: { accountId, username: accountId, uuid: accountId },
        ...settings,
      },
    },
  }
  const page = await openPage(browser, '/settings', seed)
  await mounted(page)
  // The library hook is installed once the database is open, which may come after mounting.
  await page.waitForFunction(() => window.__LIBRARY__ !== undefined)
  await page.evaluate(async (data) => {
    const lib = window.__LIBRARY__
    for (const [key, records] of Object.entries(data))
      await lib.collection(key).db.bulkDocs(records.map((r) => ({ ...r, _id: r.id })))
  }, library)
  await page.goto(browser.base + path)
  await mounted(page)
  await page.waitForFunction(() => window.__LIBRARY__ !== undefined)
  return page
}

/** A local song record with every field a stored song has; `fields` sets what a test needs. */
export function localSong(fields) {
  return {
    uid: 'guest',
    albumImg: 'images/default_cover.png',
    albumName: '',
    artistNames: '',
    path: '/music',
    size: 0,
    audioFrom: 'LOCAL_FILE_SYSTEM',
    fileExt: 'mp3',
    tags: ['local'],
    duration: 100,
    durationFmt: '01:40',
    createTime: 0,
    updateTime: 0,
    hasMetadata: false,
    topPick: -1,
    playCount: 0,
    ...fields,
  }
}
