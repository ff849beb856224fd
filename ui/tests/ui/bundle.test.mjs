// What a production build of the page ships: the test hooks are test-build code only.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const root = fileURLToPath(new URL('../..', import.meta.url))
const HOOKS = [
  '__PLAYBACK__',
  '__LIBRARY__',
  '__SCAN__',
  '__FAVORITES__',
  '__REPOSITORIES__',
  'useLookups',
]

function textOf(dir) {
  const files = readdirSync(dir, { recursive: true }).filter((f) => /\.(js|html)$/.test(f))
  return files.map((f) => readFileSync(join(dir, f), 'utf8')).join('\n')
}

// Components the start-up page never shows until the user acts: their modules (and what they
// bring, like the popper) are loaded at first use, not run at every start.
const NOT_AT_START = [
  'ElMessage',
  'ElMessageBox',
  'ElTooltip',
  'ElPopper',
  'ElCheckbox',
  'ElRadio',
  'ElBreadcrumb',
  'VueDraggable',
]

// Libraries the start-up page never runs until the user acts, by a text only their code holds.
const LIBRARIES_NOT_AT_START = [
  // The traditional-to-simplified dictionaries, used by metadata matching.
  'Invalid dictionary entry',
]

/** The whole production bundle's text, and its entry script's (what every start runs). */
let production = null
/** Built once for the whole file. */
function productionText() {
  production ??= buildProduction()
  return production
}

async function buildProduction() {
  const outDir = mkdtempSync(join(tmpdir(), 'orvalin-bundle-'))
  try {
    await build({
      root,
      mode: 'production',
      logLevel: 'error',
      build: { outDir, emptyOutDir: true },
    })
    const entry = readFileSync(join(outDir, 'index.html'), 'utf8').match(
      /<script[^>]+src="\/?([^"]+\.js)"/,
    )
    assert.ok(entry, 'no entry script in index.html')
    return { all: textOf(outDir), entry: readFileSync(join(outDir, entry[1]), 'utf8') }
  } finally {
    rmSync(outDir, { recursive: true, force: true })
  }
}

describe('bundles', () => {
  it('the production bundle holds no test hook; the test build holds them all', async () => {
    const production = (await productionText()).all
    for (const hook of HOOKS)
      assert.ok(!production.includes(hook), `${hook} in the production bundle`)
    // The test build run.mjs made for these tests: the same flag, the other way.
    const testBuild = textOf(join(root, process.env.ORVALIN_UITEST_DIST ?? 'dist-uitest'))
    for (const hook of HOOKS)
      assert.ok(testBuild.includes(hook), `${hook} missing from the test build`)
  })

  it('the entry script runs none of the components kept for first use', async () => {
    const { all, entry } = await productionText()
    for (const name of NOT_AT_START) {
      assert.ok(!entry.includes(`"${name}"`), `${name} in the start-up script`)
      // Still shipped, in a chunk of its own: the name is a real marker, not a misspelling.
      assert.ok(all.includes(`"${name}"`), `${name} missing from the bundle`)
    }
    for (const marker of LIBRARIES_NOT_AT_START) {
      assert.ok(!entry.includes(marker), `${marker} in the start-up script`)
      assert.ok(all.includes(marker), `${marker} missing from the bundle`)
    }
  })
})
