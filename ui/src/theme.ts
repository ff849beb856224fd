import { Theme } from './models/enums'

/** Puts the theme class on the root element with transitions held off for one frame. */
export function applyTheme(theme: unknown, root: HTMLElement = document.documentElement): void {
  const dark = theme !== Theme.LIGHT
  if (root.classList.contains('dark') === dark) return
  root.classList.add('theme-switching')
  root.classList.toggle('dark', dark)
  // Forces the new colours to be computed while transitions are still off.
  void getComputedStyle(root).backgroundColor
  requestAnimationFrame(() => root.classList.remove('theme-switching'))
}
