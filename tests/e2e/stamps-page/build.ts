// Builds the test-only stamps page, with the interface's static files (the
// sample document among them) and a few corpus documents beside it.
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { pdfjsAssets } from '../../../ui/build/pdfjs-assets';
import { CORPUS } from '../harness';

export const DOCUMENTS = ['gen_rotate_0_90_180_270.pdf'];

export async function buildStampsPage(): Promise<string> {
  const here = import.meta.dirname;
  const ui = resolve(here, '../../../ui');
  const outDir = mkdtempSync(join(tmpdir(), 'quillo-stamps-page-'));
  await build({
    configFile: false,
    root: here,
    base: '/',
    publicDir: join(ui, 'public'),
    logLevel: 'warn',
    plugins: [react(), pdfjsAssets()],
    resolve: { alias: [{ find: /^@\//, replacement: ui + '/' }] },
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 8192 },
  });
  for (const name of DOCUMENTS) copyFileSync(join(CORPUS, name), join(outDir, name));
  return outDir;
}
