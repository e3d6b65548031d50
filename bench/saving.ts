// Saving and text figures, printed for comparison with poppler and qpdf.
// Never fails on a figure: it only reports.
//   npx tsx bench/saving.ts               (all)
//   npx tsx bench/saving.ts text          (reading order of the right-to-left corpus only)
//   npx tsx bench/saving.ts sign          (signing 1000 pages; the text export's speed is
//                                          timed in Chromium by bench/exporting.ts)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { PDFDocument } from '@cantoo/pdf-lib';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { burnStamps } from '../ui/document/burn';
import { TEXT_CONTENT_OPTIONS, extractPageText } from '../ui/document/visualText';
import { dataUrl, makePng } from '../ui/document/testing/pdfTools';

const CORPUS = resolve(import.meta.dirname, '../../shared/corpus');
const work = mkdtempSync(join(tmpdir(), 'quillo-bench-'));

async function parse(bytes: Uint8Array) {
  return pdfjs.getDocument({ data: bytes.slice(), verbosity: 0 }).promise;
}

// Two 1000-page files: the corpus's minimal pages (about 250 bytes each) and
// a real paper's pages (about 1.3 KB each). The appended update restates
// every stamped page's dictionary, so its size against the original depends on
// how much a page holds; the bytes it adds per page are printed for that.
const THOUSAND_PAGES = [
  { label: 'minimal pages', src: 'gen_pages_300.pdf', pages: ['1-300', '1-300', '1-300', '1-100'] },
  { label: 'paper pages', src: 'large_tracemonkey_x22_308p.pdf', pages: ['1-308', '1-308', '1-308', '1-76'] },
];

async function signThousandPages() {
  const signature = makePng(600, 200, (x, y) => [20, 30, 120, Math.abs(((x / 3) | 0) - 100 + Math.sin(y / 9) * 40) < 4 ? 255 : 0]);
  const image = dataUrl(signature);
  // qpdf: the same picture on a one-page overlay, repeated on every page.
  const overlay = await PDFDocument.create();
  const page = overlay.addPage([595, 842]);
  page.drawImage(await overlay.embedPng(signature), { x: 380, y: 72, width: 150, height: 50 });
  writeFileSync(join(work, 'overlay.pdf'), await overlay.save());

  for (const { label, src, pages } of THOUSAND_PAGES) {
    const big = join(work, 'big.pdf');
    const file = join(CORPUS, src);
    execFileSync('qpdf', ['--empty', '--pages', ...pages.flatMap((range) => [file, range]), '--', big]);
    const bytes = new Uint8Array(readFileSync(big));

    // Medians of five: the first run of each also pays for compiling the
    // code that the long loops take, which the later ones do not.
    const oursRuns: number[] = [];
    const theirsRuns: number[] = [];
    let out: Uint8Array = new Uint8Array();
    let stamped = 0;
    for (let run = 0; run < 5; run++) {
      const start = performance.now();
      const pdf = await parse(bytes);
      const stamps = Array.from({ length: pdf.numPages }, (_, i) => ({ page: i + 1, x: 380, y: 720, width: 150, height: 50, image }));
      out = await burnStamps(bytes, pdf, stamps);
      oursRuns.push(performance.now() - start);
      stamped = stamps.length;
      await pdf.loadingTask.destroy();
      const qpdfStart = performance.now();
      execFileSync('qpdf', [big, '--overlay', join(work, 'overlay.pdf'), '--repeat=1', '--', join(work, 'qpdf.pdf')]);
      theirsRuns.push(performance.now() - qpdfStart);
    }
    writeFileSync(join(work, 'ours.pdf'), out);
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const oursMs = median(oursRuns);
    const theirsMs = median(theirsRuns);
    const ours = (oursMs / 1000).toFixed(2) + ' s';
    const theirs = (theirsMs / 1000).toFixed(2) + ' s';
    const size = (f: string) => (readFileSync(join(work, f)).length / 1e6).toFixed(2) + ' MB';
    console.log(
      `sign 1000 ${label}, one signature each: ours ${ours} (${size('ours.pdf')}), ` +
        `qpdf --overlay ${theirs} (${size('qpdf.pdf')}), source ${size('big.pdf')}`,
    );
    // The copy is the original plus an appended update: compare its size with
    // the original plus the picture, and its time with qpdf's.
    const floor = bytes.length + signature.length;
    console.log(
      `  ratios: time ours/qpdf ${(oursMs / theirsMs).toFixed(2)}, ` +
        `size ours/(source + picture) ${(out.length / floor).toFixed(3)} ` +
        `(${Math.round((out.length - floor) / stamped)} bytes a page over that), ` +
        `copy starts with the original: ${Buffer.from(out.subarray(0, bytes.length)).equals(Buffer.from(bytes))}`,
    );
  }
}

// Lines of the right-to-left corpus reproduced in logical order. The first
// figure leaves out white space, vowel points, control characters and bracket
// orientation; the second compares the lines exactly (white space collapsed,
// marks in canonical order). Poppler's bidi embedding marks are removed from
// its output for both.
async function hebrewLines() {
  const loose = (s: string) =>
    s.replace(/[()[\]{}<>«»]/gu, '◊').replace(/[\s\p{M}\p{Cc}\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu, '');
  const exact = (s: string) =>
    s.replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu, '').replace(/\s+/gu, ' ').trim().normalize('NFC');
  const totals = { lines: 0, ours: 0, poppler: 0, oursExact: 0, popplerExact: 0 };
  for (const f of readdirSync(CORPUS).filter((f) => f.endsWith('.expected.txt'))) {
    const name = f.replace('.expected.txt', '');
    const expected = readFileSync(join(CORPUS, f), 'utf8').split('\n').filter((l) => l.trim() && l !== '\f');
    const pdf = await parse(new Uint8Array(readFileSync(join(CORPUS, `${name}.pdf`))));
    const lines: string[] = [];
    for (let n = 1; n <= pdf.numPages; n++) {
      lines.push(...extractPageText(await (await pdf.getPage(n)).getTextContent(TEXT_CONTENT_OPTIONS)).split('\n'));
    }
    await pdf.loadingTask.destroy();
    const poppler = readFileSync(join(CORPUS, `${name}.pdftotext.txt`), 'utf8').split('\n');
    const found = (out: string[], normal: (s: string) => string) => {
      const set = new Set(out.map(normal));
      return expected.filter((l) => set.has(normal(l))).length;
    };
    const a = found(lines, loose);
    const b = found(poppler, loose);
    const c = found(lines, exact);
    const d = found(poppler, exact);
    const n = expected.length;
    console.log(`  ${name}: ours ${a}/${n}, pdftotext ${b}/${n}; exactly: ours ${c}/${n}, pdftotext ${d}/${n}`);
    totals.lines += n;
    totals.ours += a;
    totals.poppler += b;
    totals.oursExact += c;
    totals.popplerExact += d;
  }
  const pct = (n: number) => ((100 * n) / totals.lines).toFixed(1) + '%';
  console.log(
    `right-to-left lines in logical order: ours ${pct(totals.ours)}, pdftotext ${pct(totals.poppler)} (${totals.lines} lines); ` +
      `exactly: ours ${pct(totals.oursExact)}, pdftotext ${pct(totals.popplerExact)}`,
  );
}

// PDF.js starts its (in-process) worker on the first parse and pdf-lib
// compiles on its first use; neither belongs in the figures.
async function warmUp() {
  const bytes = new Uint8Array(readFileSync(join(CORPUS, 'gen_tiny_100pt.pdf')));
  const pdf = await parse(bytes);
  await (await pdf.getPage(1)).getTextContent(TEXT_CONTENT_OPTIONS);
  const image = dataUrl(makePng(8, 4, () => [0, 0, 0, 255]));
  await burnStamps(bytes, pdf, [{ page: 1, x: 1, y: 1, width: 8, height: 4, image }]);
  await pdf.loadingTask.destroy();
}

// Parts to run: `sign`, `text` (reading order); all when none is named.
const parts = process.argv.slice(2);
const wanted = (part: string) => parts.length === 0 || parts.includes(part);
try {
  await warmUp();
  if (wanted('sign')) await signThousandPages();
  if (wanted('text')) await hebrewLines();
} catch (error) {
  console.log('saving bench failed:', error);
} finally {
  rmSync(work, { recursive: true, force: true });
}
