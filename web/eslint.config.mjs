// ESLint (web/package-lock.json pins it) over the page's and the npm
// package's JavaScript: scripts/check.sh --only=lint, which copies this file
// beside the packages it installs so that its imports resolve there.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    rules: {
      // Faults the recommended set lets by.
      'no-implicit-coercion': 'error',
      'no-shadow': 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      eqeqeq: 'error',
    },
  },
  // The page's own scripts, and zelvane.js, which runs in Node too.
  { files: ['app.js'], languageOptions: { globals: globals.browser } },
  { files: ['worker.js'], languageOptions: { globals: globals.worker } },
  {
    files: ['zelvane.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.worker, process: 'readonly' } },
  },
  { files: ['vendor.mjs', 'npm/test/*.mjs'], languageOptions: { globals: globals.node } },
  { files: ['npm/test/app/*.js'], languageOptions: { globals: globals.browser } },
];
