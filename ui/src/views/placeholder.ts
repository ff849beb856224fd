import { defineComponent, h } from 'vue'

/** Stands in for a view that is not built yet, and names it. */
export function placeholderView(name: string) {
  return defineComponent({
    name,
    setup() {
      return () => h('div', { class: 'view-placeholder', 'data-view': name }, name)
    },
  })
}
