// Opening and scrolling long documents in Chromium against the built
// interface (ui/dist, or QUILLO_DIST), with poppler's first-page render of the
// same file as a reference. Prints figures; never fails on them.
//   npx tsx bench/documents.ts [page counts…]   (default 300 1000 3000)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { openApp } from '../tests/e2e/harness';

const work = mkdtempSync(join(tmpdir(), 'quillo-bench-docs-'));

async function makeDocument(pages: number): Promise<string> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([595, 842]);
    page.drawText(`Page ${n} of ${pages}`, { x: 72, y: 770, size: 20, font });
    for (let line = 0; line < 40; line++) {
      page.drawText(`Line ${line + 1}: the quick brown fox jumps over the lazy dog ${n * 100 + line}`, {
        x: 72,
        y: 730 - line * 16,
        size: 10,
        font,
      });
    }
  }
  const file = join(work, `pages-${pages}.pdf`);
  writeFileSync(file, await doc.save());
  return file;
}

const ms = (start: number) => `${Math.round(performance.now() - start)} ms`;


async function main() {
  const app = await openApp({ lang: 'en', viewport: { width: 1280, height: 860 } });
  const { page } = app;
  const cdp = await app.context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  };
  const figures = new Map<number, { painted: number; poppler: number; heap: number }>();
  try {
    const counts = process.argv.slice(2).map(Number).filter((n) => n > 0);
    for (const pages of counts.length ? counts : [300, 1000, 3000]) {
      const file = await makeDocument(pages);
      await page.reload();
      const button = page.getByRole('button', { name: /^(Open a PDF|Open a file)/ }).first();
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), button.click()]);
      const start = performance.now();
      await chooser.setFiles(file);
      await page.waitForSelector('.pdf-page[data-page="1"] canvas', { timeout: 300_000, state: 'attached' });
      const paintedMs = performance.now() - start;
      const painted = `${Math.round(paintedMs)} ms`;

      // Scroll from the first page to the last, four views a frame: pages
      // passed over still come near and start (then cancel) their renders.
      const scrollStart = performance.now();
      await page.evaluate(async () => {
        const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
        // No local helper functions here: tsx would wrap them in a name helper
        // that does not exist in the page.
        while (viewer.scrollTop + viewer.clientHeight < viewer.scrollHeight - 1) {
          viewer.scrollTop += 4 * viewer.clientHeight;
          await new Promise((done) => requestAnimationFrame(done));
        }
      });
      await page.waitForSelector(`.pdf-page[data-page="${pages}"] canvas`, { timeout: 300_000 });
      const scrolled = ms(scrollStart);
      const canvases = await page.locator('[data-viewer] canvas').count();

      const popplerStart = performance.now();
      execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '96', '-png', file, join(work, 'p')]);
      const popplerMs = performance.now() - popplerStart;
      const heapBytes = await heap();
      figures.set(pages, { painted: paintedMs, poppler: popplerMs, heap: heapBytes });

      console.log(
        `${pages} pages: first page painted ${painted} (${(paintedMs / popplerMs).toFixed(2)}× pdftoppm's first page ` +
          `${Math.round(popplerMs)} ms); scrolled to the end in ${scrolled}, then ${canvases} page canvases held, ` +
          `JS heap ${(heapBytes / 1e6).toFixed(1)} MB`,
      );
    }
    const measured = [...figures.keys()].sort((a, b) => a - b);
    if (measured.length > 1) {
      const small = figures.get(measured[0])!;
      const large = figures.get(measured[measured.length - 1])!;
      console.log(
        `ratios ${measured[measured.length - 1]} vs ${measured[0]} pages: first page painted ` +
          `${(large.painted / small.painted).toFixed(2)}×, JS heap after scrolling ${(large.heap / small.heap).toFixed(2)}×`,
      );
    }
  } finally {
    await app.close();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.log('documents benchmark did not finish:', error instanceof Error ? error.message : error);
});
