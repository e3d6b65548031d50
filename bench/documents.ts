// Opening and scrolling long documents in Chromium against the built
// interface (ui/dist, or QUILLO_DIST), with poppler's first-page render of the
// same file as a reference. Prints figures; never fails on them.
//   npx tsx bench/documents.ts [page counts…]   (default 300 1000 3000)
//
// Two kinds of document: "plain" pages with one font entry each, as most
// producers write them, and "heavy" pages whose dictionaries list a font entry
// for every line (pdf-lib's drawText adds one per call). PDF.js parses every
// page dictionary before it answers for a document, so the second kind shows
// what that walk costs.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { openApp } from '../tests/e2e/harness';

const work = mkdtempSync(join(tmpdir(), 'quillo-bench-docs-'));
// Every figure is the median of this many opens (and as many pdftoppm runs):
// single runs on a busy machine vary by half.
const RUNS = 5;

type Kind = 'plain' | 'heavy';

async function makeDocument(pages: number, kind: Kind): Promise<string> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([595, 842]);
    page.setFont(font);
    const withFont = kind === 'heavy' ? { font } : {};
    page.drawText(`Page ${n} of ${pages}`, { x: 72, y: 770, size: 20, ...withFont });
    for (let line = 0; line < 40; line++) {
      page.drawText(`Line ${line + 1}: the quick brown fox jumps over the lazy dog ${n * 100 + line}`, {
        x: 72,
        y: 730 - line * 16,
        size: 10,
        ...withFont,
      });
    }
  }
  const file = join(work, `${kind}-${pages}.pdf`);
  writeFileSync(file, await doc.save());
  return file;
}

// Runs in the page: notes (as window.firstPage) the page clock at the frame
// that first shows page 1's canvas, and answers the clock now. Timed in the
// page, so the figure holds no waiting on the browser's remote control.
const watchFirstPage = () => {
  const w = window as { firstPage?: number };
  delete w.firstPage;
  const observer = new MutationObserver(() => {
    if (!document.querySelector('.pdf-page[data-page="1"] canvas')) return;
    observer.disconnect();
    requestAnimationFrame(() => (w.firstPage = performance.now()));
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return performance.now();
};

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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

  // Opens the file in a freshly loaded interface that has settled, as a
  // person would find it, and answers the time to page 1's canvas.
  const open = async (file: string) => {
    await page.reload();
    await page.evaluate(() => new Promise((done) => setTimeout(done, 1000)));
    const button = page.getByRole('button', { name: /^(Open a PDF|Open a file)/ }).first();
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), button.click()]);
    const start = await page.evaluate(watchFirstPage);
    await chooser.setFiles(file);
    const painted = await page.waitForFunction(() => (window as { firstPage?: number }).firstPage, undefined, {
      timeout: 300_000,
    });
    return ((await painted.jsonValue()) as number) - start;
  };

  try {
    const counts = process.argv.slice(2).map(Number).filter((n) => n > 0);
    for (const kind of ['plain', 'heavy'] as Kind[]) {
      const figures: { pages: number; painted: number; heap: number }[] = [];
      for (const pages of counts.length ? counts : [300, 1000, 3000]) {
        const file = await makeDocument(pages, kind);
        const opens: number[] = [];
        const poppler: number[] = [];
        for (let run = 0; run < RUNS; run++) {
          opens.push(await open(file));
          const popplerStart = performance.now();
          execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '96', '-png', file, join(work, 'p')]);
          poppler.push(performance.now() - popplerStart);
        }
        const painted = median(opens);
        const popplerMs = median(poppler);

        // Scroll from the first page to the last, four views a frame: pages
        // passed over come near and go again before they settle.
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
        const scrolled = Math.round(performance.now() - scrollStart);
        const canvases = await page.locator('[data-viewer] canvas').count();
        const heapBytes = await heap();
        figures.push({ pages, painted, heap: heapBytes });

        console.log(
          `${kind} ${pages} pages: first page painted ${Math.round(painted)} ms ` +
            `(${(painted / popplerMs).toFixed(2)}× pdftoppm's first page ${Math.round(popplerMs)} ms; ` +
            `medians of ${RUNS}); scrolled to the end in ${scrolled} ms, then ${canvases} page canvases held, ` +
            `JS heap ${(heapBytes / 1e6).toFixed(1)} MB`,
        );
      }
      figures.sort((a, b) => a.pages - b.pages);
      if (figures.length > 1) {
        const small = figures[0];
        const large = figures[figures.length - 1];
        console.log(
          `${kind} ratios ${large.pages} vs ${small.pages} pages: first page painted ` +
            `${(large.painted / small.painted).toFixed(2)}×, JS heap after scrolling ${(large.heap / small.heap).toFixed(2)}×`,
        );
      }
    }
  } finally {
    await app.close();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.log('documents benchmark did not finish:', error instanceof Error ? error.message : error);
});
