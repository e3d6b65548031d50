import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { buildSettingsDefine } from './build/buildSettings';

const ui = fileURLToPath(new URL('.', import.meta.url));

// Logic tests: pure functions and stores. Anything that needs a real canvas,
// fonts or layout runs in Chromium under tests/e2e instead.
export default defineConfig({
  root: ui,
  plugins: [react()],
  define: buildSettingsDefine(),
  resolve: { alias: { '@': ui } },
  test: {
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['dist/**', 'node_modules/**'],
    environment: 'node',
  },
});
