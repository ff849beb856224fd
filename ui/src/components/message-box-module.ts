// The message box alone, with its style (and its buttons'), as the chunk its first use loads.
import 'element-plus/es/components/message-box/style/css'
export { ElMessageBox } from 'element-plus'
