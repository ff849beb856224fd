// The page's first paint carries the default theme: applying it while the page mounts
// changes nothing, so no style is recomputed on the way to the first view.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { DEFAULT_CONFIG } from '../../src/models/config'
import { Theme } from '../../src/models/enums'
import { applyTheme } from '../../src/theme'

/** A root element holding `classes`, recording every change made to them. */
function rootWith(classes: string[]) {
  const set = new Set(classes)
  const changes: string[] = []
  const classList = {
    contains: (c: string) => set.has(c),
    add: (c: string) => (changes.push(`+${c}`), set.add(c)),
    remove: (c: string) => (changes.push(`-${c}`), set.delete(c)),
    toggle: (c: string, on: boolean) => {
      changes.push(`${on ? '+' : '-'}${c}`)
      if (on) set.add(c)
      else set.delete(c)
    },
  }
  return { root: { classList } as unknown as HTMLElement, changes }
}

const pageClasses = () => {
  const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8')
  return /<html[^>]*\bclass="([^"]*)"/.exec(html)?.[1].split(/\s+/) ?? []
}

describe('the theme of the first paint', () => {
  it('is the default one, which the root layout then leaves as it is', () => {
    const { root, changes } = rootWith(pageClasses())
    applyTheme(DEFAULT_CONFIG.theme, root)
    expect(changes).toEqual([])
  })

  it('gives way to the other theme when the settings hold it', () => {
    const other = DEFAULT_CONFIG.theme === Theme.DARK ? Theme.LIGHT : Theme.DARK
    const { root, changes } = rootWith(pageClasses())
    ;(globalThis as Record<string, unknown>).getComputedStyle = () => ({ backgroundColor: '' })
    ;(globalThis as Record<string, unknown>).requestAnimationFrame = () => 0
    applyTheme(other, root)
    expect(changes).toContain(other === Theme.DARK ? '+dark' : '-dark')
  })
})
