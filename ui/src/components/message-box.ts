// The component library's message box, loaded at its first use: it brings its own button,
// input, overlay and focus trap, whose modules ran at every start for a dialog most starts
// never open.
import type { App } from 'vue'
import type { ElMessageBox as MessageBox } from 'element-plus'

let app: App | null = null
let bound = false

/** The application the boxes belong to (its context: provides, global properties). */
export function bindMessageBox(to: App): void {
  app = to
}

export async function loadMessageBox(): Promise<typeof MessageBox> {
  const { ElMessageBox } = await import('./message-box-module')
  if (app && !bound) {
    app.use(ElMessageBox)
    bound = true
  }
  return ElMessageBox
}
