// The frame every drive scanner follows: its start line, the enrichment group opened, the
// chosen folders walked one after another, its end line, the group closed. A drive says
// only how one folder is walked and what its log lines read.
import { log } from '../../host'
import type { SelectedFolder } from '../../models/records'
import { ScrapeService, type ScrapeServiceOptions } from '../scan/scrape-service'

export interface ScanLogLines {
  /** Where the lines come from (the scanner's file). */
  here: string
  started: string
  nothingChosen: string
  allQueued: string
}

export abstract class DriveScanner {
  private run: Promise<void> = Promise.resolve()

  /**
   * @param selected the source's "selected" setting
   * @param options stand-ins for the repositories, lookups and stores (tests)
   */
  constructor(
    readonly selected: SelectedFolder[] | null | undefined,
    private readonly options: ScrapeServiceOptions = {},
  ) {}

  protected abstract readonly lines: ScanLogLines

  /** Walks one chosen folder, handing every song to `scrape`; never fails. */
  protected abstract walk(scrape: ScrapeService, folder: SelectedFolder): Promise<void>

  /** Walks the chosen folders and queues every song; enrichment goes on after this settles. */
  async start(): Promise<void> {
    const { here, started, nothingChosen, allQueued } = this.lines
    void log.info(started, here)
    const selected = this.selected
    if (!selected || selected.length === 0) {
      void log.info(nothingChosen, here)
      return
    }
    const scrape = new ScrapeService(this.options)
    scrape.submitDoBeforeTask()
    const walked = (async () => {
      try {
        for (const folder of selected) await this.walk(scrape, folder)
      } finally {
        void log.info(allQueued, here)
        scrape.submitDoAfterTask()
      }
    })()
    this.run = walked.then(() => scrape.whenIdle())
    await walked
  }

  /** Settles when the enrichment of the latest run has finished. */
  done(): Promise<void> {
    return this.run
  }
}
