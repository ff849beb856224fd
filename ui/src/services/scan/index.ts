// Library scanning: each scanner run feeds its own one-at-a-time enrichment queue.

/** Scans one local folder into the library. */
export class LocalScanner {
  constructor(readonly folder: string) {}

  async start(): Promise<void> {}
}
