// Prints the library's query times with 50,000 songs in headless Chromium's IndexedDB,
// and the time to first paint of "/audio" over that library. Not a test: no thresholds.
//   npm run bench
import { spawnSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { extname, join, normalize } from 'node:path'
import { tmpdir } from 'node:os'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const root = fileURLToPath(new URL('..', import.meta.url))
const SONGS = Number(process.env.SONGS ?? 50000)
const ROUNDS = Number(process.env.ROUNDS ?? 15)

for (const args of [
  ['run', 'build:test'],
  ['exec', '--', 'vite', 'build', '--config', 'bench/vite.config.ts'],
]) {
  const b = spawnSync('npm', args, { cwd: root, stdio: 'inherit' })
  if (b.status !== 0) process.exit(b.status ?? 1)
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }
const server = createServer((req, res) => {
  const path = normalize(new URL(req.url, 'http://x').pathname).replace(/^(\.\.[/\\])+/, '')
  const [dir, rel] = path.startsWith('/bench/')
    ? [join(root, 'dist-bench'), path.slice('/bench'.length)]
    : [join(root, 'dist-uitest'), path]
  let file = join(dir, rel)
  try {
    if (!statSync(file).isFile()) throw new Error('dir')
  } catch {
    file = join(dir, 'index.html')
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
  res.end(readFileSync(file))
})
await new Promise((r) => server.listen(0, '127.0.0.1', r))
const base = `http://127.0.0.1:${server.address().port}`

const profile = mkdtempSync(join(tmpdir(), 'orvalin-bench-'))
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
})
context.setDefaultTimeout(0)
try {
  const page = await context.newPage()
  await page.goto(`${base}/bench/`)
  const seeded = await page.evaluate((n) => window.seed(n), SONGS)
  console.log(`seeded ${SONGS} songs in ${(seeded.ms / 1000).toFixed(1)} s`)
  const figures = await page.evaluate((r) => window.run(r), ROUNDS)
  await page.close()

  const paints = []
  const marks = []
  for (let i = 0; i < 5; i++) {
    const p = await context.newPage()
    await p.goto(`${base}/audio`)
    await p.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0)
    paints.push(
      await p.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime),
    )
    await p.waitForFunction(() => performance.getEntriesByName('orvalin:mounted').length > 0)
    marks.push(
      await p.evaluate(() =>
        ['orvalin:script', 'orvalin:config', 'orvalin:database', 'orvalin:mounted']
          .map((m) => `${m.slice(8)} ${performance.getEntriesByName(m)[0].startTime.toFixed(0)}`)
          .join(', '),
      ),
    )
    await p.close()
  }
  paints.sort((a, b) => a - b)
  figures['first contentful paint of /audio, median of 5 (ms)'] = paints[2]
  console.log(`start-up marks (ms after navigation):\n  ${marks.join('\n  ')}`)

  for (const [name, value] of Object.entries(figures)) {
    console.log(`${name.padEnd(56)} ${Number.isInteger(value) ? value : value.toFixed(1)}`)
  }
} finally {
  await context.close()
  server.close()
  rmSync(profile, { recursive: true, force: true })
}
