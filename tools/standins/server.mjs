#!/usr/bin/env node
// Starts the stand-ins of the outside services on one loopback port and prints the port,
// alone, as the first line on standard output. Runs until SIGTERM or SIGINT.
//
//   node tools/standins/server.mjs [--port N] [--host 127.0.0.1] [--modules melody,...]
//                                  [--scenario file.json]
import { readFileSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { parseArgs } from 'node:util'
import { Frame } from './lib/frame.mjs'

const HERE = dirname(fileURLToPath(import.meta.url))

export async function loadModules(names) {
  const available = readdirSync(join(HERE, 'modules'))
    .filter((f) => f.endsWith('.mjs'))
    .map((f) => f.slice(0, -4))
  const chosen = names ?? available
  const modules = []
  for (const name of chosen) {
    if (!available.includes(name)) throw new Error(`unknown stand-in module: ${name}`)
    const { default: make } = await import(pathToFileURL(join(HERE, 'modules', `${name}.mjs`)))
    modules.push(make())
  }
  return modules
}

/** A scenario file: {"scripts": [{method?, path, answer, times?}, ...]}. */
function applyScenario(frame, file) {
  const scenario = JSON.parse(readFileSync(file, 'utf8'))
  for (const s of scenario.scripts ?? []) frame.scripts.push({ times: 1, ...s })
}

export async function startStandins({ port = 0, host = '127.0.0.1', modules, scenario } = {}) {
  const frame = new Frame()
  for (const m of await loadModules(modules)) frame.use(m)
  if (scenario) applyScenario(frame, scenario)
  const listening = await frame.listen(port, host)
  return { frame, ...listening }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '0' },
      host: { type: 'string', default: '127.0.0.1' },
      modules: { type: 'string' },
      scenario: { type: 'string' },
    },
  })
  const { server, port } = await startStandins({
    port: Number(values.port),
    host: values.host,
    modules: values.modules ? values.modules.split(',').filter(Boolean) : undefined,
    scenario: values.scenario,
  })
  process.stdout.write(`${port}\n`)
  const stop = () => {
    server.closeAllConnections?.()
    server.close(() => process.exit(0))
  }
  process.on('SIGTERM', stop)
  process.on('SIGINT', stop)
}
