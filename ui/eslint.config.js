import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import vue from 'eslint-plugin-vue'
import vueParser from 'vue-eslint-parser'
import globals from 'globals'

/** One lint block per layer: `files` may not import the folders named (or, with
 * `types: true`, only their types). */
function layers(table) {
  return table.map(([files, above]) => ({
    files: [files.replace('/**', '/**/*.{ts,vue}')],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: above.map((layer) => {
            const name = typeof layer === 'string' ? layer : layer.name
            return {
              group: [`**/${name}`, `**/${name}/**`, `@/${name}`, `@/${name}/**`],
              message: `${files.slice(4, -3)} sits below ${name}: import downward only.`,
              allowTypeImports: typeof layer !== 'string' && layer.types,
            }
          }),
        },
      ],
    },
  }))
}

export default tseslint.config(
  { ignores: ['node_modules', 'dist', 'dist-uitest*', 'dist-bench'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parser: vueParser, parserOptions: { parser: tseslint.parser } },
  },
  {
    // TypeScript checks names itself, with the DOM and Node types.
    files: ['**/*.{ts,vue}'],
    rules: { 'no-undef': 'off' },
  },
  {
    // Node scripts; the browser tests also hand functions to the page.
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  // The page's layers import only downward: utils and models (one layer), then host, services,
  // stores, views (components sit beside views). Start-up, the router and main.ts wire
  // them together and stand above all.
  ...layers([
    ['src/utils/**', ['host', 'services', 'stores', 'components', 'views', 'router']],
    ['src/models/**', ['host', 'services', 'stores', 'components', 'views', 'router']],
    ['src/host/**', ['services', 'stores', 'components', 'views', 'router']],
    // A service may name a store's type (the controllers are handed their stores).
    ['src/services/**', ['components', 'views', 'router', { name: 'stores', types: true }]],
    ['src/stores/**', ['components', 'views', 'router']],
    ['src/components/**', ['views', 'router']],
  ]),
  {
    rules: {
      'vue/multi-word-component-names': 'off',
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
)
