import { describe, expect, it } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { extractPageText, orderLineText, reverseLtrRun, textRunKind, type TextRun } from './visualText';

// One text item as PDF.js delivers it for horizontal text at (x, y).
function item(str: string, x: number, opts: { y?: number; w?: number; size?: number; dir?: string; eol?: boolean } = {}) {
  const size = opts.size ?? 12;
  return {
    str,
    transform: [size, 0, 0, size, x, opts.y ?? 700],
    width: opts.w ?? str.length * size * 0.5,
    height: size,
    dir: opts.dir ?? 'ltr',
    hasEOL: opts.eol ?? false,
  };
}

function run(str: string, x: number, w: number, extra: Partial<TextRun> = {}): TextRun {
  return { str, x, end: x + w, y: 0, size: 12, kind: textRunKind(str), reversed: false, ...extra };
}

describe('textRunKind', () => {
  it.each([
    ['שלום', 'rtl'],
    ['abc שלום', 'rtl'],
    ['مرحبا', 'rtl'],
    ['ﭏ', 'rtl'], // presentation form
    ['abc', 'ltr'],
    ['42', 'ltr'],
    ['١٢٣', 'rtl'], // Arabic-Indic digits lie in the right-to-left block
    [' , (', 'neutral'],
    ['', 'neutral'],
  ])('%j is %s', (s, kind) => expect(textRunKind(s)).toBe(kind));
});

describe('reverseLtrRun', () => {
  it.each([
    // visual → logical
    [' word, ', ' ,word '],
    ['$120', '$120'],
    ['50%', '50%'],
    ['(version 2.5) ', ' (version 2.5)'],
    ['#7:', ':#7'],
    ['€5 ', ' €5'],
    ['$abc', 'abc$'], // a sign sticks only to a digit
    [' (', ') '], // no letters: all head, reversed and mirrored
  ])('%j → %j', (visual, logical) => expect(reverseLtrRun(visual)).toBe(logical));
});

describe('orderLineText', () => {
  it('reads a Hebrew line from the rightmost run to the leftmost', () => {
    const runs = [run('עולם', 10, 30, { reversed: true }), run(' ', 40, 4), run('שלום', 44, 30, { reversed: true })];
    expect(orderLineText(runs, 'rtl')).toBe('שלום עולם');
  });

  it('keeps an English stretch inside a Hebrew line in its own order, punctuation around it swapped', () => {
    // visually: [ word, ] [חברת]; the stretch reads " ,word "
    const runs = [run(' word, ', 0, 40), run('חברת', 40, 30)];
    expect(orderLineText(runs, 'rtl')).toBe('חברת ,word');
  });

  it('keeps neutral runs left of a stretch outside it', () => {
    const runs = [run('.', 0, 4), run('X1', 4, 12), run(' ', 16, 4), run('אב', 20, 12)];
    expect(orderLineText(runs, 'rtl')).toBe('אב X1.');
  });

  it('turns an opening bracket held by a neutral run into the closing one', () => {
    const runs = [run('(', 0, 5), run('אב', 5, 12)];
    expect(orderLineText(runs, 'rtl')).toBe('אב)');
  });

  it('mirrors a reversed run without reordering it', () => {
    expect(orderLineText([run('אב (גד', 0, 40, { reversed: true })], 'rtl')).toBe('אב )גד');
  });

  it.each([
    [3, 'ab cd'],
    [1, 'abcd'],
  ])('a gap of %d points at size 12 gives %j', (gap, text) => {
    expect(orderLineText([run('ab', 0, 10), run('cd', 10 + gap, 10)], 'ltr')).toBe(text);
  });

  it('adds no gap space next to existing white space', () => {
    expect(orderLineText([run('ab ', 0, 10), run('cd', 20, 10)], 'ltr')).toBe('ab cd');
  });

  it('sorts runs by position, keeping input order for equal positions', () => {
    expect(orderLineText([run('c', 5, 5), run('a', 0, 5), run('b', 0, 5)], 'ltr')).toBe('abc');
  });

  it('keeps an English line left to right in a Hebrew document', () => {
    expect(orderLineText([run('Hello', 0, 30), run(' world', 30, 36)], 'rtl')).toBe('Hello world');
  });

  it('reads a Hebrew phrase inside an English line right to left, in place', () => {
    // visual: "is " [םולש stored as two runs, rightmost word first in reading] " and"
    const runs = [
      run('The word is ', 0, 18),
      run('עולם', 18, 24, { reversed: true }),
      run(' ', 42, 4),
      run('שלום', 46, 24, { reversed: true }),
      run(' and it is', 70, 24),
    ];
    expect(orderLineText(runs, 'ltr')).toBe('The word is שלום עולם and it is');
  });

  it('lets a Hebrew-majority line read right to left in an English document', () => {
    const runs = [run('English', 0, 40), run(' ', 40, 4), run('שורה בעברית עם', 44, 80, { reversed: true })];
    expect(orderLineText(runs, 'ltr')).toBe('שורה בעברית עם English');
  });

  it('collapses white space and trims', () => {
    expect(orderLineText([run('  a   b  ', 0, 50)], 'ltr')).toBe('a b');
  });
});

describe('extractPageText', () => {
  it('breaks lines on a drop of more than 0.6 × size and on hasEOL, and drops empty lines', () => {
    const content = {
      items: [
        item('one', 0),
        item('two', 40, { y: 692 }), // 8 points lower at size 12 → new line
        item('three', 80, { y: 695 }), // 5 points from "two"'s line → same line
        item('', 0, { eol: true }),
        item('four', 0, { y: 680 }),
        { type: 'beginMarkedContent' }, // not a text item
        item('   ', 0, { y: 600 }),
      ],
    };
    expect(extractPageText(content)).toBe('one\ntwo three\nfour');
  });

  it('starts a new line when the writing direction changes', () => {
    const vertical = { ...item('down', 0), transform: [0, 12, -12, 0, 100, 700] };
    expect(extractPageText({ items: [item('across', 0), vertical] })).toBe('across\ndown');
  });

  it('follows the page\'s dominant direction for mixed lines', () => {
    // A line with one Hebrew word among three English ones reads left to right
    // on an English page and right to left on a Hebrew page.
    const mixed = [item('a b c', 0, { w: 30 }), item(' ', 30, { w: 4 }), item('אב', 34, { w: 12, dir: 'rtl', eol: true })];
    expect(extractPageText({ items: mixed })).toBe('a b c אב');
    const hebrew = [...mixed, item('שלום עולם גדול מאוד', 0, { y: 600, dir: 'rtl' })];
    expect(extractPageText({ items: hebrew }).split('\n')[0]).toBe('אב a b c');
  });

  it('yields the empty text for a page with only images', () => {
    expect(extractPageText({ items: [] })).toBe('');
  });
});

// Real right-to-left documents against their typed (logical) text. The
// algorithm reads brackets as drawn, while this generator stores brackets in
// logical form, so bracket orientation is not compared; nor is white space,
// nor the order of vowel points, which PDF.js splits from their letters.
describe('corpus documents in reading order', async () => {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const corpus = join(import.meta.dirname, '../../../shared/corpus');
  const normal = (s: string) => s.replace(/[()[\]{}<>«»]/gu, '◊').replace(/[\s\p{M}\p{Cc}]/gu, '');

  const files = readdirSync(corpus)
    .filter((f) => f.endsWith('.expected.txt'))
    .map((f) => f.replace('.expected.txt', ''));

  async function extract(name: string): Promise<string[]> {
    const data = new Uint8Array(readFileSync(join(corpus, `${name}.pdf`)));
    const task = pdfjs.getDocument({ data, verbosity: 0 });
    const doc = await task.promise;
    const pages: string[] = [];
    for (let p = 1; p <= doc.numPages; p++) pages.push(extractPageText(await (await doc.getPage(p)).getTextContent()));
    await task.destroy();
    return pages;
  }

  // PDF.js hands "2024-0153", "03-1234567" and an Arabic-line date over as
  // separator items and reordered digit items, which no run-level ordering
  // can put back.
  const known: Record<string, string[]> = {
    ar_mixed: ['التاريخ: 12/05/2024'],
    he_mixed_invoice: ['חשבונית מס׳ 2024-0153', 'לפרטים נוספים פנו אל support@example.com או 03-1234567.'],
  };
  known.he_mixed_invoice_rot90 = known.he_mixed_invoice;

  // Tables are one line per row here and one line per cell in the
  // reference, so they are left out.
  it.each(files.filter((f) => !f.startsWith('he_table')))('%s', async (name) => {
    const expected = readFileSync(join(corpus, `${name}.expected.txt`), 'utf8')
      .split('\n')
      .filter((l) => l.trim() && l !== '\f');
    const ours = new Set((await extract(name)).join('\n').split('\n').map(normal));
    const missing = expected.filter((l) => !ours.has(normal(l)));
    expect(missing).toEqual(known[name] ?? []);
  });
});
