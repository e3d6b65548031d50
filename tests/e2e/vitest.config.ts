import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));

// Interface flows in Debian's Chromium against the built interface
// (ui/dist, or the folder named by QUILLO_DIST). One browser at a time.
export default defineConfig({
  root,
  resolve: { alias: { '@': `${root}ui/` } },
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
