import { describe, expect, it, vi } from 'vitest';
import { baseName, clamp, dataUrlToBytes, newId, safeFileName, stripPdfExtension } from './helpers';

describe('safeFileName', () => {
  const astral = '😀'; // two UTF-16 units
  it.each([
    ['  a:b*c  ', undefined, 'a b c.pdf'],
    ['', undefined, 'document.pdf'],
    ['Report.PDF', undefined, 'Report.PDF'],
    ['x', '.zip', 'x.zip'],
    ['a\u0000\u001fb\tc', undefined, 'a b c.pdf'],
    ['<>|"?', undefined, 'document.pdf'],
    ['dir/sub\\name', '.png', 'dir sub name.png'],
    ['חוזה  שכירות', undefined, 'חוזה שכירות.pdf'],
    ['a'.repeat(130), undefined, 'a'.repeat(120) + '.pdf'],
    // The 120th unit would be the first half of a pair: the pair goes whole.
    ['a'.repeat(119) + astral + 'b', undefined, 'a'.repeat(119) + '.pdf'],
    ['a'.repeat(118) + astral + 'b', undefined, 'a'.repeat(118) + astral + '.pdf'],
  ])('%j with %j → %j', (base, ext, expected) => {
    expect(safeFileName(base, ext)).toBe(expected);
  });
});

describe('small helpers', () => {
  it('clamp keeps values in range and lets high win when low > high', () => {
    expect([clamp(5, 0, 10), clamp(-1, 0, 10), clamp(11, 0, 10), clamp(5, 8, 2)]).toEqual([5, 0, 10, 2]);
  });

  it('stripPdfExtension removes exactly one trailing .pdf in any case', () => {
    expect(['a.PDF', 'a.pdf.pdf', 'a.pdfx', 'pdf'].map(stripPdfExtension)).toEqual(['a', 'a.pdf', 'a.pdfx', 'pdf']);
  });

  it('baseName splits on either separator', () => {
    expect(['/Users/a/x.pdf', 'C:\\Docs\\y.pdf', 'z.pdf', 'a/b\\c'].map(baseName)).toEqual(['x.pdf', 'y.pdf', 'z.pdf', 'c']);
  });

  it('dataUrlToBytes decodes after the first comma', () => {
    expect([...dataUrlToBytes('data:application/octet-stream;base64,AAEC/w==')]).toEqual([0, 1, 2, 255]);
  });
});

describe('newId', () => {
  it('makes a prefix and 12 hexadecimal digits where randomUUID is missing (plain HTTP)', () => {
    vi.stubGlobal('crypto', { getRandomValues: crypto.getRandomValues.bind(crypto) });
    try {
      const ids = new Set(Array.from({ length: 50 }, () => newId('stm_')));
      expect(ids.size).toBe(50);
      for (const id of ids) expect(id).toMatch(/^stm_[0-9a-f]{12}$/);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
