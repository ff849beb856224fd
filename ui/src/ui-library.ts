// The component library's styles, and its message service bound to the application (the
// message box binds at its first use). Components are imported where they are used, never
// registered globally: registering them ran every one's module at start, for views the
// user may never open.
import type { App } from 'vue'
import { ElMessage } from 'element-plus'
import { bindMessageBox } from './components/message-box'
import 'element-plus/theme-chalk/base.css'
import 'element-plus/es/components/breadcrumb/style/css'
import 'element-plus/es/components/breadcrumb-item/style/css'
import 'element-plus/es/components/button/style/css'
import 'element-plus/es/components/checkbox/style/css'
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/radio/style/css'
import 'element-plus/es/components/radio-group/style/css'
import 'element-plus/es/components/tooltip/style/css'
import 'element-plus/theme-chalk/dark/css-vars.css'

export const uiLibrary = {
  install(app: App) {
    app.use(ElMessage)
    bindMessageBox(app)
  },
}
