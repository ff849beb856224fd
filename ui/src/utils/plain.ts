/**
 * A plain copy of a record: detached from any reactive proxy a view holds, and from later
 * changes to the original (a playlist keeps its own copy of each song).
 */
export function plainCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T
}
