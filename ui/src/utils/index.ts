export * from './ids'
export * from './format'
export * from './similarity'
export * from './plain'
