export * from './enums'
export * from './records'
export * from './constants'
export * from './config'
