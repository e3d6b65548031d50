// Page image export speed in Chromium against poppler, printed only.
//   npx tsx bench/exporting.ts
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { openApp } from '../tests/e2e/harness';
import { buildSavingPage } from '../tests/e2e/saving-page/build';

const CORPUS = resolve(import.meta.dirname, '../../shared/corpus');
const FILE = 'large_tracemonkey_x22_308p.pdf';
const PAGES = 50;

const dist = await buildSavingPage();
copyFileSync(join(CORPUS, FILE), join(dist, FILE));
const app = await openApp({ dist, path: '/index.html' });
const work = mkdtempSync(join(tmpdir(), 'quillo-bench-'));
try {
  await app.page.waitForFunction(() => 'saving' in window);
  const result = await app.page.evaluate(
    async ({ file, pages }) => {
      const s = (window as unknown as { saving: typeof import('@/document/exporting') & { DocumentStore: typeof import('@/document/DocumentStore').DocumentStore } }).saving;
      const bytes = new Uint8Array(await (await fetch(`/${file}`)).arrayBuffer());
      await s.DocumentStore.open({ name: file, bytes, origin: { kind: 'local' } });
      const pdf = s.DocumentStore.get().pdf!;
      const start = performance.now();
      let total = 0;
      for (let n = 1; n <= pages; n++) total += (await s.renderPageImage(pdf, n, 'png')).length;
      return { ms: performance.now() - start, total };
    },
    { file: FILE, pages: PAGES },
  );
  const start = performance.now();
  execFileSync('pdftoppm', ['-r', '200', '-png', '-f', '1', '-l', String(PAGES), join(CORPUS, FILE), join(work, 'p')]);
  const poppler = performance.now() - start;
  console.log(
    `${PAGES} pages as PNG at 200 ppi: ours ${(result.ms / 1000).toFixed(2)} s (${(result.total / 1e6).toFixed(1)} MB), ` +
      `pdftoppm ${(poppler / 1000).toFixed(2)} s`,
  );

  // The text export as the interface runs it: PDF.js's worker on its own
  // thread, the reading order on the page's.
  const text = await app.page.evaluate(async () => {
    const s = (window as unknown as { saving: typeof import('@/document/exporting') & { DocumentStore: typeof import('@/document/DocumentStore').DocumentStore } }).saving;
    const start = performance.now();
    const out = await s.documentText(s.DocumentStore.get().pdf!);
    return { ms: performance.now() - start, chars: out.length };
  });
  const textStart = performance.now();
  execFileSync('pdftotext', [join(CORPUS, FILE), join(work, 'out.txt')]);
  const pdftotext = performance.now() - textStart;
  console.log(
    `text of ${FILE} in Chromium: ours ${(text.ms / 1000).toFixed(2)} s (${text.chars} characters), ` +
      `pdftotext ${(pdftotext / 1000).toFixed(2)} s; ratio ${(text.ms / pdftotext).toFixed(2)}`,
  );
} catch (error) {
  console.log('export bench failed:', error);
} finally {
  await app.close();
  rmSync(work, { recursive: true, force: true });
  rmSync(dist, { recursive: true, force: true });
}
