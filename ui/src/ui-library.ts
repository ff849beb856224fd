// The component library's styles, and the application its toasts and message box take their
// context from (both load at their first use). Components are imported where they are used,
// never registered globally: registering them ran every one's module at start, for views the
// user may never open.
import type { App } from 'vue'
import { bindMessageBox } from './components/message-box'
import { bindToasts } from './services/toast'
// Only the styles the start-up page needs come with it: the variables, the input (the header's
// search box wears its classes) and the tooltip (the header's own rules for the scan tooltip
// outweigh the library's only by coming later). Every other component's style comes with the
// view or chunk that uses it.
import 'element-plus/theme-chalk/base.css'
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/tooltip/style/css'
import 'element-plus/theme-chalk/dark/css-vars.css'

export const uiLibrary = {
  install(app: App) {
    bindToasts(app)
    bindMessageBox(app)
  },
}
