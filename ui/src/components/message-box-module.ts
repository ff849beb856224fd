// The message box alone, as the chunk its first use loads.
export { ElMessageBox } from 'element-plus'
