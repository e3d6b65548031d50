// Builds the test-only kit page into a temporary folder.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';

export async function buildKitPage(): Promise<string> {
  const here = import.meta.dirname;
  const ui = resolve(here, '../../../ui');
  const outDir = mkdtempSync(join(tmpdir(), 'quillo-kit-page-'));
  await build({
    configFile: false,
    root: here,
    base: '/',
    logLevel: 'warn',
    publicDir: join(ui, 'public'),
    plugins: [react()],
    resolve: { alias: [{ find: /^@\//, replacement: ui + '/' }] },
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 8192 },
  });
  return outDir;
}
