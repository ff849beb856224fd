// Builds the page with the in-memory host when the sources are newer than the last build,
// then runs the browser tests against it.
import { spawnSync } from 'node:child_process'
import { existsSync, readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = fileURLToPath(new URL('../..', import.meta.url))
const dist = process.env.ORVALIN_UITEST_DIST ?? 'dist-uitest'
const built = join(root, dist, 'index.html')

function newest(path) {
  const st = statSync(path)
  if (!st.isDirectory()) return st.mtimeMs
  return Math.max(0, ...readdirSync(path).map((n) => newest(join(path, n))))
}

const sources = ['src', 'public', 'index.html', 'splashscreen.html', 'vite.config.ts']
const stale =
  !existsSync(built) || Math.max(...sources.map((s) => newest(join(root, s)))) > newest(built)
if (stale) {
  const b = spawnSync('npx', ['vite', 'build', '--mode', 'uitest', '--outDir', dist], {
    cwd: root,
    stdio: 'inherit',
  })
  if (b.status !== 0) process.exit(b.status ?? 1)
}

const t = spawnSync(
  process.execPath,
  [
    '--test',
    '--test-concurrency=1',
    ...(process.argv.length > 2 ? process.argv.slice(2) : ['tests/ui/']),
  ],
  {
    cwd: root,
    stdio: 'inherit',
  },
)
process.exit(t.status ?? 1)
