// Logging in through the system browser: "登入" opens the product's login page, and the
// page's deep link comes back through a second launch of the program. Only a login that
// was started here and is still unanswered accepts a link; any other is ignored.
import { hostWindow, log, opener } from '../../host'
import { errorText } from '../../utils/errors'
import { accountSettings, serviceUrl } from '../melody'

const HERE = 'account/login-flow.ts'
export const MELODY_LINK = 'orvalin://authorized_melody'
export const LOGIN_NOT_CONFIGURED = '未配置登录页面地址'

export interface LoginTokens {
  at: string
  rt: string
  tet: string
  rtet: string
}

/** The tokens of a login link, or null when it is not one or lacks a token. */
export function parseLoginLink(link: unknown): LoginTokens | null {
  if (typeof link !== 'string' || !link.startsWith(MELODY_LINK)) return null
  const rest = link.slice(MELODY_LINK.length)
  if (rest !== '' && !rest.startsWith('?') && !rest.startsWith('/')) return null
  const q = new URLSearchParams(rest.slice(rest.indexOf('?') + 1))
  const at = q.get('at')
  const rt = q.get('rt')
  if (!at || !rt) return null
  return { at, rt, tet: q.get('tet') ?? '', rtet: q.get('rtet') ?? '' }
}

export type LoginRunner = (at: string, rt: string, tet: string, rtet: string) => Promise<void>

export class LoginFlow {
  pending = false

  /** Opens the login page in the system browser; the login is pending from then on. */
  async begin(): Promise<void> {
    const url = serviceUrl(accountSettings.config, 'melodyLogin')
    if (!url) throw LOGIN_NOT_CONFIGURED
    this.pending = true
    try {
      await opener.openUrl(url)
    } catch (e) {
      this.pending = false
      throw e
    }
  }

  /**
   * The first link of a deep-link event. A login link while a login is pending starts
   * `login` (not awaited) and brings the window forward; anything else changes nothing.
   */
  accept(urls: unknown, login: LoginRunner): boolean {
    if (!Array.isArray(urls)) return false
    const tokens = parseLoginLink(urls[0])
    if (!tokens) return false
    if (!this.pending) {
      // Said without the link: it carries the tokens.
      void log.info('收到登录链接，但没有进行中的登录，已忽略', HERE)
      return false
    }
    this.pending = false
    login(tokens.at, tokens.rt, tokens.tet, tokens.rtet).catch((e) => {
      void log.warn(`登录失败：${errorText(e)}`, HERE)
    })
    void hostWindow
      .show()
      .then(() => hostWindow.setFocus())
      .catch(() => undefined)
    return true
  }
}

export const loginFlow = new LoginFlow()
