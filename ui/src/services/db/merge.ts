// Field-by-field merging of two versions of one record that were changed apart from each
// other (two machines, or the page and another writer), against the version both started from.

type Doc = Record<string, unknown>

export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const ka = Object.keys(a)
  const kb = Object.keys(b)
  if (ka.length !== kb.length) return false
  return ka.every((k) => k in b && sameValue((a as Doc)[k], (b as Doc)[k]))
}

/**
 * A list of records with ids after two sides changed it from `base`: `ours` gives the order
 * and its own additions and removals; what `theirs` removed from `base` goes, what `theirs`
 * added comes at the end. Each id appears once.
 */
export function mergeById<T extends { id: string }>(base: T[], ours: T[], theirs: T[]): T[] {
  const inBase = new Set(base.map((a) => a.id))
  const inTheirs = new Set(theirs.map((a) => a.id))
  const seen = new Set<string>()
  const out: T[] = []
  const add = (a: T) => {
    if (seen.has(a.id)) return
    seen.add(a.id)
    out.push(a)
  }
  for (const a of ours) if (inTheirs.has(a.id) || !inBase.has(a.id)) add(a)
  for (const a of theirs) if (!inBase.has(a.id)) add(a)
  return out
}

const isIdList = (v: unknown): v is { id: string }[] =>
  Array.isArray(v) && v.every((x) => typeof (x as { id?: unknown } | null)?.id === 'string')

/** Both sides changed the field: what a user of either side would expect to keep. */
function mergeField(key: string, base: unknown, ours: unknown, theirs: unknown): unknown {
  if (key === 'playCount' && typeof ours === 'number' && typeof theirs === 'number') {
    // Plays counted on both sides all happened.
    return typeof base === 'number' ? ours + theirs - base : Math.max(ours, theirs)
  }
  if (key === 'updateTime' && typeof ours === 'number' && typeof theirs === 'number') {
    return Math.max(ours, theirs)
  }
  if (isIdList(ours) && isIdList(theirs)) {
    return mergeById(isIdList(base) ? base : [], ours, theirs)
  }
  return ours
}

/**
 * Lays `theirs` over `ours` field by field: a field only one side changed since `base`
 * takes that side's value; a field both changed is merged where that is meaningful (plays
 * added up, song lists merged, the later update time) and is `ours` otherwise. Without a
 * `base` (both sides created the record, or the common version is no longer stored), a
 * field differs on both sides and is merged the same way.
 */
export function mergeVersions(base: Doc | null, ours: Doc, theirs: Doc): Doc {
  const out: Doc = {}
  const keys = new Set([...Object.keys(ours), ...Object.keys(theirs)])
  for (const key of keys) {
    if (key.startsWith('_')) continue
    const b = base?.[key]
    const o = ours[key]
    const t = theirs[key]
    if (!(key in theirs)) out[key] = o
    else if (!(key in ours)) out[key] = t
    else if (sameValue(o, t)) out[key] = o
    else if (base && sameValue(t, b)) out[key] = o
    else if (base && sameValue(o, b)) out[key] = t
    else out[key] = mergeField(key, b, o, t)
  }
  return out
}
