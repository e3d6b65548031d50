// Builds the test-only saving page, with the corpus documents it opens.
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { pdfjsAssets } from '../../../ui/build/pdfjs-assets';
import { CORPUS } from '../harness';

export const DOCUMENTS = [
  'gen_rotate_0_90_180_270.pdf',
  'gen_boxes_offset_crop.pdf',
  'gen_crop_plus_rotate.pdf',
  'gen_tiny_100pt.pdf',
  'gen_landscape_a4.pdf',
  'qpdf_inherited-rotate.pdf',
  'gen_userunit_10.pdf',
  'he_basic_david.pdf',
];

export async function buildSavingPage(): Promise<string> {
  const here = import.meta.dirname;
  const ui = resolve(here, '../../../ui');
  const outDir = mkdtempSync(join(tmpdir(), 'quillo-saving-page-'));
  await build({
    configFile: false,
    root: here,
    base: '/',
    logLevel: 'warn',
    plugins: [pdfjsAssets()],
    resolve: { alias: [{ find: /^@\//, replacement: ui + '/' }] },
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 8192 },
  });
  for (const name of DOCUMENTS) copyFileSync(join(CORPUS, name), join(outDir, name));
  return outDir;
}
