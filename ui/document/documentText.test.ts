import { describe, expect, it } from 'vitest';
import { documentText, TEXT_AHEAD } from './documentText';
import { TEXT_CONTENT_OPTIONS, extractPageText } from './visualText';
import { corpusBytes, parsePdf } from './testing/pdfTools';

describe('documentText', () => {
  it.each(['he_multipage_headings.pdf', 'pdfjs_tracemonkey.pdf', 'he_mixed_invoice.pdf'])(
    '%s: the same text as reading the pages one after another',
    { timeout: 60_000 },
    async (file) => {
      const pdf = await parsePdf(corpusBytes(file));
      const oneByOne: string[] = [];
      for (let n = 1; n <= pdf.numPages; n++) {
        const text = extractPageText(await (await pdf.getPage(n)).getTextContent(TEXT_CONTENT_OPTIONS));
        if (text) oneByOne.push(text);
      }
      expect(await documentText(pdf)).toBe(oneByOne.join('\n\n'));
      await pdf.loadingTask.destroy();
    },
  );

  it('keeps page order when later pages answer first, asks a bounded number ahead, and fails on a bad page', async () => {
    let inFlight = 0;
    let most = 0;
    const item = (s: string) => ({ str: s, transform: [10, 0, 0, 10, 0, 700], width: 10 * s.length, height: 10, dir: 'ltr', hasEOL: false });
    const fake = (bad?: number) => ({
      numPages: 30,
      getPage: async (n: number) => ({
        getTextContent: async () => {
          inFlight++;
          most = Math.max(most, inFlight);
          // Later pages answer sooner.
          await new Promise((r) => setTimeout(r, 31 - n));
          inFlight--;
          if (n === bad) throw new Error(`page ${n}`);
          return { items: [item(`p${n}`)] };
        },
      }),
    });
    const text = await documentText(fake() as never);
    expect(text.split('\n\n')).toEqual(Array.from({ length: 30 }, (_, i) => `p${i + 1}`));
    expect(most).toBeLessThanOrEqual(TEXT_AHEAD);
    await expect(documentText(fake(12) as never)).rejects.toThrow('page 12');
  });
});
