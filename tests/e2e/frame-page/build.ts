// Builds the test-only frame page, with a corpus document beside it.
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { pdfjsAssets } from '../../../ui/build/pdfjs-assets';
import { CORPUS } from '../harness';

export const FRAME_DOCUMENT = 'he_basic_david.pdf';

export async function buildFramePage(): Promise<string> {
  const here = import.meta.dirname;
  const ui = resolve(here, '../../../ui');
  const outDir = mkdtempSync(join(tmpdir(), 'quillo-frame-page-'));
  await build({
    configFile: false,
    root: here,
    base: '/',
    logLevel: 'warn',
    plugins: [react(), pdfjsAssets()],
    resolve: { alias: [{ find: /^@\//, replacement: ui + '/' }] },
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 8192 },
  });
  copyFileSync(join(CORPUS, FRAME_DOCUMENT), join(outDir, FRAME_DOCUMENT));
  return outDir;
}
