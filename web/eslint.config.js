import js from '@eslint/js';
import vue from 'eslint-plugin-vue';
import prettier from 'eslint-config-prettier';
import globals from 'globals';

// Correctness rules of ESLint and the Vue plugin; layout is Prettier's job (`npm run format`).
export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...vue.configs['flat/recommended'],
  prettier,
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser },
    },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
      // The components keep the names their design gives them (Icon, Sidebar).
      'vue/multi-word-component-names': 'off',
    },
  },
  {
    files: ['vite.config.js', 'vite-plugins/**', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['**/*.test.js', 'src/test/**'],
    languageOptions: { globals: { ...globals.node } },
    // Tests define small host components beside the one under test.
    rules: { 'vue/one-component-per-file': 'off' },
  },
];
