// The tooltip component on its own, for a dynamic import: the header shows it only while a
// scan runs, and its popper machinery need not be loaded and run at every start.
export { ElTooltip as default } from 'element-plus'
