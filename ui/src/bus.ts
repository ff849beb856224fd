import mitt from 'mitt'

export type BusEvents = {
  /** A library database was opened (start-up or a change of account). */
  dbChange: string
}

export const bus = mitt<BusEvents>()
