import { readdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { PDFDocument } from '@cantoo/pdf-lib';
import { pageViewports } from './pageGeometry';
import { CORPUS, corpusBytes, parsePdf } from './testing/pdfTools';

// Points of a page as displayed: corners, the middle and an odd spot.
const POINTS = [
  [0, 0],
  [100, 0],
  [0, 100],
  [37.5, 211.25],
  [-20, 900],
];

describe('page geometry read from the page tree', () => {
  // Every corpus file both readers open: rotations (own and inherited, odd
  // and out of range), crop boxes off and beyond the media box, UserUnit,
  // missing and broken boxes.
  const files = readdirSync(CORPUS).filter((f) => f.endsWith('.pdf'));

  it('gives the very points PDF.js gives, on every page of the corpus', { timeout: 120_000 }, async () => {
    let compared = 0;
    for (const name of files) {
      const bytes = corpusBytes(name);
      const doc = await PDFDocument.load(bytes, { updateMetadata: false, ignoreEncryption: true }).catch(() => null);
      const pdf = await parsePdf(bytes).catch(() => null);
      if (!doc || !pdf) continue;
      const pages = (() => {
        try {
          return doc.getPages();
        } catch {
          return [];
        }
      })();
      if (pages.length === pdf.numPages) {
        const numbers = Array.from({ length: Math.min(pages.length, 40) }, (_, i) => i + 1);
        const ours = pageViewports(pages, numbers);
        for (const n of numbers) {
          const theirs = (await pdf.getPage(n)).getViewport({ scale: 1 });
          const mine = ours.get(n)!;
          expect(mine.rotation, `${name} page ${n}`).toBe(theirs.rotation);
          for (const [x, y] of POINTS) expect(mine.convertToPdfPoint(x, y), `${name} page ${n}`).toEqual(theirs.convertToPdfPoint(x, y));
          compared++;
        }
      }
      await pdf.loadingTask.destroy();
    }
    expect(compared).toBeGreaterThan(250);
  });
});
