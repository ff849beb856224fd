// How a failed user action ends: a line in the host's log at warn and a short Chinese
// message on screen, never silence.
import { toast } from './toast'
import type { Logger } from '../host'

/** Logs "<what>：<why>" at warn and shows it as an error toast. */
export function reportFailure(log: Logger, what: string, e: unknown): void {
  const message = log.failure(what, e)
  toast({ message, type: 'error' })
}

/**
 * Runs a user action; a failure is reported. The promise never rejects; it resolves to
 * whether the action succeeded, for callers that go on only then.
 */
export async function attempt(log: Logger, what: string, action: () => unknown): Promise<boolean> {
  try {
    await action()
    return true
  } catch (e) {
    reportFailure(log, what, e)
    return false
  }
}
