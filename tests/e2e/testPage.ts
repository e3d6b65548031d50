// Builds a test-only page (an index.html and its entry beside it) into a
// temporary folder, the way the shipped interface is built, with chosen
// corpus documents copied next to it. Such pages never ship, and are removed
// when the test file (or the process) that built them ends.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { pdfjsAssets } from '../../ui/build/pdfjs-assets';
import { buildSettingsDefine } from '../../ui/build/buildSettings';
import { CORPUS } from './harness';

const UI = resolve(import.meta.dirname, '../../ui');

const built = new Set<string>();
function removeBuilt() {
  for (const dir of built) rmSync(dir, { recursive: true, force: true });
  built.clear();
}
process.once('exit', removeBuilt);
// Vitest ends its test processes with SIGTERM, which skips 'exit': there the
// file's last hook removes them (registered at import, so it runs after the
// file's own hooks have closed the browser).
if (process.env.VITEST) (await import('vitest')).afterAll(removeBuilt);

export async function buildTestPage(
  pageDir: string,
  options: { documents?: readonly string[]; publicFiles?: boolean } = {},
): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'quillo-test-page-'));
  built.add(outDir);
  await build({
    configFile: false,
    root: pageDir,
    base: '/',
    logLevel: 'warn',
    publicDir: options.publicFiles ? join(UI, 'public') : false,
    plugins: [react(), pdfjsAssets()],
    define: buildSettingsDefine(),
    resolve: { alias: [{ find: /^@\//, replacement: UI + '/' }] },
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 8192 },
  });
  for (const name of options.documents ?? []) copyFileSync(join(CORPUS, name), join(outDir, name));
  return outDir;
}
