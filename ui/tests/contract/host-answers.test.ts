// The in-memory host answers as the real one does: the same table runs against the real
// app in e2e/test_host_contract.py.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { FakeHost } from '../../src/host/fake'

interface Call {
  cmd: string
  args: Record<string, unknown>
  answer?: unknown
  rejects?: string
}

const table = JSON.parse(readFileSync(new URL('./host-answers.json', import.meta.url), 'utf8')) as {
  calls: Call[]
}

const KINDS: Record<string, (v: unknown) => boolean> = {
  string: (v) => typeof v === 'string',
  text: (v) => typeof v === 'string' && v !== '',
  number: (v) => typeof v === 'number',
  boolean: (v) => typeof v === 'boolean',
  null: (v) => v === null,
  any: () => true,
}

/** Where `value` departs from `shape` (the table's notation), or null when it fits. */
function mismatch(shape: unknown, value: unknown, at = '$'): string | null {
  if (typeof shape === 'string' && /^<[a-z|]+>$/.test(shape)) {
    const kinds = shape.slice(1, -1).split('|')
    return kinds.some((k) => KINDS[k]?.(value))
      ? null
      : `${at}: ${JSON.stringify(value)} is not ${shape}`
  }
  if (Array.isArray(shape)) {
    if (!Array.isArray(value)) return `${at}: ${JSON.stringify(value)} is not a list`
    // [item shape] matches a list of any length; a longer shape is the list itself.
    if (shape.length === 1 && typeof shape[0] === 'string' && shape[0].startsWith('<'))
      return value.map((v, i) => mismatch(shape[0], v, `${at}[${i}]`)).find((m) => m) ?? null
    if (shape.length !== value.length) return `${at}: ${value.length} items, not ${shape.length}`
    return shape.map((s, i) => mismatch(s, value[i], `${at}[${i}]`)).find((m) => m) ?? null
  }
  if (shape && typeof shape === 'object') {
    if (!value || typeof value !== 'object')
      return `${at}: ${JSON.stringify(value)} is not a record`
    const keys = Object.keys(shape).sort()
    const got = Object.keys(value).sort()
    if (JSON.stringify(keys) !== JSON.stringify(got)) return `${at}: keys ${got} instead of ${keys}`
    return (
      keys
        .map((k) =>
          mismatch(
            (shape as Record<string, unknown>)[k],
            (value as Record<string, unknown>)[k],
            `${at}.${k}`,
          ),
        )
        .find((m) => m) ?? null
    )
  }
  return Object.is(shape, value)
    ? null
    : `${at}: ${JSON.stringify(value)} instead of ${JSON.stringify(shape)}`
}

describe('the in-memory host answers as the real one', () => {
  it('every call of the table, in order', async () => {
    const host = new FakeHost()
    const departures: string[] = []
    for (const call of table.calls) {
      const label = `${call.cmd} ${JSON.stringify(call.args)}`
      try {
        const value = await host.invoke(call.cmd, call.args)
        if (call.rejects !== undefined) departures.push(`${label}: answered instead of failing`)
        else {
          const m = mismatch(call.answer, value)
          if (m) departures.push(`${label}: ${m}`)
        }
      } catch (e) {
        if (call.rejects === undefined)
          departures.push(`${label}: failed with ${JSON.stringify(e)}`)
        else {
          const m = mismatch(call.rejects, e)
          if (m) departures.push(`${label}: ${m}`)
        }
      }
    }
    expect(departures).toEqual([])
  })
})
