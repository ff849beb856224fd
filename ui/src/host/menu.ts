// Native pop-up menus: the page describes the items, the host shows them at the pointer
// and answers with the chosen id; the page then runs that item's action.
import { invokePlugin } from './bridge'

export interface MenuItem {
  /** The id the host answers with; a generated one when absent or already taken. */
  id?: string
  text: string
  enabled?: boolean
  action?: () => unknown
  items?: MenuEntry[]
}

export type MenuEntry = MenuItem | { separator: true }

interface WireItem {
  id?: string
  text?: string
  enabled?: boolean
  items?: WireItem[]
  separator?: true
}

function toWire(entries: MenuEntry[], actions: Map<string, () => unknown>): WireItem[] {
  return entries.map((entry) => {
    if ('separator' in entry) return { separator: true }
    let id = entry.id
    for (let n = actions.size; !id || actions.has(id); n++) id = `m${n}`
    actions.set(id, entry.action ?? (() => undefined))
    const wire: WireItem = { id, text: entry.text }
    if (entry.enabled !== undefined) wire.enabled = entry.enabled
    if (entry.items) wire.items = toWire(entry.items, actions)
    return wire
  })
}

/** Shows the menu and runs the chosen item's action; resolves once that action settled. */
export async function popupMenu(entries: MenuEntry[]): Promise<void> {
  const actions = new Map<string, () => unknown>()
  const items = toWire(entries, actions)
  const chosen = await invokePlugin<string | null>('menu', 'popup', { items })
  if (chosen === null || chosen === undefined) return
  await actions.get(chosen)?.()
}
