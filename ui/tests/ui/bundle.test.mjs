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

async function productionText() {
  const outDir = mkdtempSync(join(tmpdir(), 'orvalin-bundle-'))
  try {
    await build({
      root,
      mode: 'production',
      logLevel: 'error',
      build: { outDir, emptyOutDir: true },
    })
    return textOf(outDir)
  } finally {
    rmSync(outDir, { recursive: true, force: true })
  }
}

describe('bundles', () => {
  it('the production bundle holds no test hook; the test build holds them all', async () => {
    const production = await productionText()
    for (const hook of HOOKS)
      assert.ok(!production.includes(hook), `${hook} in the production bundle`)
    // The test build run.mjs made for these tests: the same flag, the other way.
    const testBuild = textOf(join(root, process.env.ORVALIN_UITEST_DIST ?? 'dist-uitest'))
    for (const hook of HOOKS)
      assert.ok(testBuild.includes(hook), `${hook} missing from the test build`)
  })
})
