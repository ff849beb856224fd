import { bridge, invokePlugin } from './bridge'

function windowCall<T = null>(command: string, label?: string): Promise<T> {
  return invokePlugin<T>('window', command, { label: label ?? bridge().label })
}

/** Operations on a window, the calling one unless a label is given. */
export const hostWindow = {
  label: () => bridge().label,
  show: (label?: string) => windowCall('show', label),
  hide: (label?: string) => windowCall('hide', label),
  close: (label?: string) => windowCall('close', label),
  setFocus: (label?: string) => windowCall('set_focus', label),
  minimize: (label?: string) => windowCall('minimize', label),
  toggleMaximize: (label?: string) => windowCall('toggle_maximize', label),
  startDragging: (label?: string) => windowCall('start_dragging', label),
  isVisible: (label?: string) => windowCall<boolean>('is_visible', label),
}

export function convertFileSrc(path: string): string {
  return bridge().convertFileSrc(path)
}
