// The component library's styles, and the application its toasts and message box take their
// context from (both load at their first use). Components are imported where they are used,
// never registered globally: registering them ran every one's module at start, for views the
// user may never open.
import type { App } from 'vue'
import { bindMessageBox } from './components/message-box'
import { bindToasts } from './services/toast'
import 'element-plus/theme-chalk/base.css'
import 'element-plus/es/components/breadcrumb/style/css'
import 'element-plus/es/components/breadcrumb-item/style/css'
import 'element-plus/es/components/button/style/css'
import 'element-plus/es/components/checkbox/style/css'
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/radio/style/css'
import 'element-plus/es/components/radio-group/style/css'
import 'element-plus/es/components/tooltip/style/css'
import 'element-plus/theme-chalk/dark/css-vars.css'

export const uiLibrary = {
  install(app: App) {
    bindToasts(app)
    bindMessageBox(app)
  },
}
