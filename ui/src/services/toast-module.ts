// The message service alone, with its style (and its grouping badge's), as the chunk the
// first message loads.
import 'element-plus/theme-chalk/el-badge.css'
import 'element-plus/theme-chalk/el-message.css'
export { ElMessage } from 'element-plus'
