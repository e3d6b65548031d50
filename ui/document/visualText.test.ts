import { describe, expect, it } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { TEXT_CONTENT_OPTIONS, extractPageText, orderLineText, reverseLtrRun, textRunKind, type TextRun } from './visualText';
import { drawnTextPdf, type DrawOptions, type DrawnLine } from './testing/drawnText';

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

// A right-to-left item: PDF.js hands its text over in logical order.
const R = { reversed: true };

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
    [')a( ', ' (a)'], // brackets stored as typed
    [' (', '( '], // a lone bracket does not tell how it is stored: kept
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

  it.each([
    // Stored as typed: the opening bracket sits on the right, where a
    // right-to-left reader meets it first.
    ['typed', [run('.)', 0, 6), run('כולל משלוח', 6, 50, R), run('(', 56, 4), run(' ', 60, 3), run('מחיר', 63, 20, R)]],
    // Stored as drawn: the glyph on the right is the closing bracket.
    ['drawn', [run('.(', 0, 6), run('כולל משלוח', 6, 50, R), run(')', 56, 4), run(' ', 60, 3), run('מחיר', 63, 20, R)]],
  ])('gives brackets in a Hebrew line their typed form when the file stores them %s', (_, runs) => {
    expect(orderLineText(runs, 'rtl')).toBe('מחיר (כולל משלוח).');
  });

  it.each([
    ['אב (גד)', 'אב (גד)'],
    ['אב )גד(', 'אב (גד)'],
    ['אב (גד', 'אב (גד'], // one bracket alone: kept as stored
  ])('keeps the order PDF.js gave a reversed run %j, settling its brackets', (str, text) => {
    expect(orderLineText([run(str, 0, 40, R)], 'rtl')).toBe(text);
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

// Lines as PDF.js delivers them from right-to-left documents: runs in page
// order, Hebrew and Arabic items already in logical order, separators and
// signs as pieces of their own.
describe('orderLineText: the direction of a line', () => {
  it.each([
    [
      'an English sentence quoting Hebrew, in a Hebrew document',
      [run('Deadline: 14/03/2024, ', 0, 110), run('יום חמישי', 110, 45, R), run('.', 155, 3)],
      'rtl',
      'Deadline: 14/03/2024, יום חמישי.',
    ],
    [
      'a Hebrew line that starts with a number',
      [run('.', 0, 3), run('בערך', 3, 20, R), run(' ', 23, 3), run('3.72', 26, 20), run(' = ', 46, 10), run('דולר', 56, 20, R), run(' ', 76, 3), run('1', 79, 6)],
      'rtl',
      '1 דולר = 3.72 בערך.',
    ],
    [
      'a Hebrew sentence that starts with an English name',
      [run('.', 0, 3), run('נתמכים', 3, 30, R), run(' ', 33, 3), run('Windows 11', 36, 50)],
      'ltr',
      'Windows 11 נתמכים.',
    ],
    [
      'an English sentence in an English document',
      [run('The word ', 0, 40), run('שלום', 40, 20, R), run(' means peace.', 60, 60)],
      'ltr',
      'The word שלום means peace.',
    ],
    [
      'an English sentence set in a Hebrew paragraph, its full stop on the left',
      [run('.', 0, 3), run('Windows 11 is supported', 3, 120)],
      'rtl',
      'Windows 11 is supported.',
    ],
    ['the same line in an English document', [run('.', 0, 3), run('Windows 11 is supported', 3, 120)], 'ltr', '.Windows 11 is supported'],
    ['a two-word line, read by the document: Hebrew', [run('Hello', 0, 30), run(' ', 30, 3), run('שלום', 33, 20, R)], 'rtl', 'שלום Hello'],
    ['a two-word line, read by the document: English', [run('Hello', 0, 30), run(' ', 30, 3), run('שלום', 33, 20, R)], 'ltr', 'Hello שלום'],
    ['a price alone in a Hebrew document', [run('₪', 0, 9), run('12.90', 13, 22)], 'rtl', '12.90 ₪'],
    ['a price alone in an English document', [run('₪', 0, 9), run('12.90', 13, 22)], 'ltr', '₪ 12.90'],
  ] as const)('%s', (_, runs, dominant, text) => {
    expect(orderLineText(runs, dominant)).toBe(text);
  });
});

describe('orderLineText: numbers, separators and signs', () => {
  it.each([
    ['a dollar sign before the digits in Hebrew', [run('$120', 0, 27), run('המחיר', 30, 35, R)], 'המחיר $120'],
    ['a percent sign in Hebrew', [run('.', 0, 2.5), run('50%', 2.5, 24), run('הנחה', 30, 35, R)], 'הנחה 50%.'],
    // After Arabic letters digits are Arabic numbers, so the signs are drawn on their other side.
    ['a dollar sign drawn after the digits in Arabic', [run('120', 0, 20), run('$', 20, 7.6), run('السعر', 30, 35, R)], 'السعر $120'],
    ['a percent sign drawn before the digits in Arabic', [run('.', 0, 2.5), run('%', 2.5, 11), run('50', 13.5, 13.7), run('والخصم', 30, 35, R)], 'والخصم 50%.'],
    [
      'a date whose slashes come as pieces over the spaces PDF.js left for them',
      [run('12 05 2024', 0, 62.9), run('/', 13.7, 4), run(' ', 17.7, 13.75), run('/', 31.5, 4), run('التاريخ:', 65.7, 32, R)],
      'التاريخ: 12/05/2024',
    ],
    [
      'a phone number whose hyphen comes as a piece',
      [run('.', 0, 3.8), run('03 1234567', 3.8, 65.6), run('-', 17.5, 3.9), run('או', 73, 11.2, R)],
      'או 03-1234567.',
    ],
    ['a minus before a number', [run('.', 0, 3), run('מעלות', 3, 30, R), run('5', 36, 7), run('בין -', 43, 30, R)], 'בין -5 מעלות.'],
    [
      'a list number with its full stop',
      [run('. פריט ראשון', 0, 90, R), run('1', 90, 6)],
      '1. פריט ראשון',
    ],
    ['Arabic-Indic digits in brackets', [run(')', 0, 4), run('١٢٣', 4, 14, R), run('(', 18, 4), run(' ', 22, 3), run('الرقم', 25, 20, R)], 'الرقم (١٢٣)'],
  ] as const)('%s', (_, runs, text) => {
    expect(orderLineText(runs, 'rtl')).toBe(text);
  });
});

describe('orderLineText: marks, ligatures and invisible characters', () => {
  it.each([
    // Points PDF.js hands over as a zero-width item of their own, between
    // tiny spaces, go onto the letter they are drawn on, in canonical order.
    [
      'vowel points on their letter',
      [run('לום', 0, 25, R), run(' ', 25, 0.03), run('\u05C1\u05B8', 27, 0, R), run('ש', 25, 8.7, R)],
      'שָׁלום',
    ],
    // A space glyph with next to no width still parts two words a gap apart.
    ['a narrow space between words', [run('عربية', 0, 40, R), run(' ', 40, 0.15), run('خطوط', 41.6, 40, R)], 'خطوط عربية'],
    ['points of one letter in canonical order', [run('ש\u05C1\u05B8לום', 0, 30, R)], 'שָׁלום'],
    ['a lam-alef ligature read as lam, then alef', [run('ﻻ شيء', 0, 30, R)], 'لا شيء'],
    ['positional Arabic letters as plain letters', [run('ﺍﻟﻌﺮﺑﻴﺔ', 0, 40, R)], 'العربية'],
    ['a Latin ligature', [run('ﬁne', 0, 20)], 'fine'],
    ['a control character a font maps a glyph to', [run('a\u0011b', 0, 20)], 'ab'],
  ] as const)('%s', (_, runs, text) => {
    expect(orderLineText(runs, 'rtl')).toBe(text);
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

  it('puts the cells of a table row one per line, in the row\'s reading order', () => {
    const rows = [
      item('פריט', 500, { w: 22, dir: 'rtl' }),
      item('כמות', 370, { w: 23, dir: 'rtl' }),
      item('מחיר', 276, { w: 23, dir: 'rtl', eol: true }),
      item('עט', 500, { y: 680, w: 12, dir: 'rtl' }),
      item('$1.50', 276, { y: 680, w: 23 }),
      item('3', 388, { y: 680, w: 6, eol: true }),
      // No Hebrew in this row: it reads the way the rows above it do.
      item('Laptop Dell XPS 13', 421, { y: 660, w: 114 }),
      item('1', 390, { y: 660, w: 4 }),
      item('$999.99', 264, { y: 660, w: 36, eol: true }),
      item('המחירים כוללים מע״מ.', 431, { y: 640, w: 107, dir: 'rtl' }),
    ];
    expect(extractPageText({ items: rows }).split('\n')).toEqual(
      ['פריט', 'כמות', 'מחיר', 'עט', '3', '$1.50', 'Laptop Dell XPS 13', '1', '$999.99', 'המחירים כוללים מע״מ.'],
    );
  });

  it('keeps a wide gap inside a line of an English page', () => {
    const code = [item('v2 := i2f(v1)', 0, { w: 60 }), item('// convert k', 120, { w: 50, eol: true })];
    expect(extractPageText({ items: code })).toBe('v2 := i2f(v1) // convert k');
  });

  it('reads a lone bracket the way the page\'s bracket pairs are stored', () => {
    // The first line's pair only balances when mirrored: this file stores
    // brackets as drawn, so the second line's lone one is mirrored too.
    const drawn = [
      item('.(', 0, { w: 6 }),
      item('כולל משלוח', 6, { w: 50, dir: 'rtl' }),
      item(')', 56, { w: 4 }),
      item('מחיר', 63, { w: 20, dir: 'rtl', eol: true }),
      item('(', 0, { y: 680, w: 4 }),
      item('הערה', 4, { y: 680, w: 20, dir: 'rtl', eol: true }),
    ];
    expect(extractPageText({ items: drawn })).toBe('מחיר (כולל משלוח).\nהערה)');
  });

  it('yields the empty text for a page with only images', () => {
    expect(extractPageText({ items: [] })).toBe('');
  });
});

// Lines drawn glyph by glyph into a small PDF, read back through PDF.js: the
// typed text must come out whichever way the producer stored the glyphs.
describe('drawn lines come out as typed', async () => {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const LAM_ALEF = ['لا', 'لأ', 'لإ', 'لآ'];
  const ENGLISH_PAGE = 'An English paragraph that sets the direction of the page to left to right.';

  async function readBack(lines: DrawnLine[], options: DrawOptions): Promise<string[]> {
    const task = pdfjs.getDocument({ data: drawnTextPdf(lines, { ligatures: LAM_ALEF, ...options }), verbosity: 0 });
    const doc = await task.promise;
    const text = extractPageText(await (await doc.getPage(1)).getTextContent(TEXT_CONTENT_OPTIONS));
    await task.destroy();
    return text.split('\n');
  }

  const kinds: [string, DrawnLine[]][] = [
    [
      'Hebrew with vowel points',
      [
        { text: 'בִּנְאוֹת דֶּשֶׁא', dir: 'rtl' },
        { text: 'שָׁלוֹם עֲלֵיכֶם וּבְרָכָה', dir: 'rtl' },
        { text: 'וַיֹּאמֶר אֱלֹהִים: יְהִי אוֹר.', dir: 'rtl' },
        { text: 'הַמְּחִיר 120 ₪ לַיְּחִידָה', dir: 'rtl' },
      ],
    ],
    [
      'numbers and signs in right-to-left lines',
      [
        { text: 'שער החליפין: 1 USD = 3.72 ILS', dir: 'rtl' },
        { text: 'ההכנסות הגיעו ל-$2.4M השנה.', dir: 'rtl' },
        { text: 'הנחה של 15% על כל המוצרים.', dir: 'rtl' },
        { text: 'המחיר 1,250.00 ₪ כולל מע״מ', dir: 'rtl' },
        { text: 'מחיר: €5.99 ליחידה', dir: 'rtl' },
        { text: 'טלפון: 03-1234567', dir: 'rtl' },
        { text: 'הטמפרטורה בין -5 ל-30 מעלות.', dir: 'rtl' },
        // A number after a name keeps its place.
        { text: 'Windows 11 ו-macOS 14 נתמכים.', dir: 'rtl' },
        { text: 'מערכת Windows 11 נתמכת', dir: 'rtl' },
        { text: 'السعر $120 والخصم 50%.', dir: 'rtl' },
      ],
    ],
    [
      'left-to-right lines quoting right-to-left phrases',
      [
        { text: 'Deadline: יום חמישי, 14/03/2024.', dir: 'ltr' },
        { text: 'Ships to תל אביב, 2 days.', dir: 'ltr' },
        { text: 'Meeting on יום שני at 10:30.', dir: 'ltr' },
        { text: 'Contact: דני כהן, 054-1234567', dir: 'ltr' },
        { text: 'Room 12 (חדר ישיבות) is booked.', dir: 'ltr' },
        { text: ENGLISH_PAGE, dir: 'ltr' },
      ],
    ],
    [
      'Arabic with lam-alef ligatures',
      [
        { text: 'المبلغ الإجمالي: 500 درهم', dir: 'rtl' },
        { text: 'لا شيء إلى البيت', dir: 'rtl' },
        { text: 'قال ولا بالعالم', dir: 'rtl' },
      ],
    ],
  ];
  const stores: [string, DrawOptions][] = [
    ['in visual order (LibreOffice)', { order: 'visual' }],
    ['in typed order from right to left', { order: 'reverse' }],
  ];
  const pointStores: [string, DrawOptions][] = [
    // Points with an advance the producer takes back: PDF.js skips the
    // advance and places everything after a point too far left.
    ['in visual order, points with an advance', { order: 'visual', markAdvance: 0.3 }],
    ['in typed order, points with an advance', { order: 'reverse', markAdvance: 0.3 }],
    // Points as items of their own: only their position ties them to a letter.
    ['in visual order, points placed apart', { order: 'visual', marksApart: true }],
  ];
  const cases = kinds.flatMap(([kind, lines], k) =>
    [...stores, ...(k === 0 ? pointStores : [])].map(([store, options]) => [kind, store, lines, options] as const),
  );

  it.each(cases)('%s, glyphs stored %s', async (_kind, _store, lines, options) => {
    expect(await readBack(lines, options)).toEqual(lines.map((l) => l.text));
  });
});

// Real right-to-left documents against their typed (logical) text, line by
// line, white space aside.
describe('corpus documents in reading order', async () => {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const corpus = join(import.meta.dirname, '../../../shared/corpus');
  const normal = (s: string) => s.replace(/\s+/gu, ' ').trim().normalize('NFC');

  const files = readdirSync(corpus)
    .filter((f) => f.endsWith('.expected.txt'))
    .map((f) => f.replace('.expected.txt', ''));

  const extracted = new Map<string, Promise<string[]>>();
  const extract = (name: string) => {
    if (!extracted.has(name)) extracted.set(name, extractPages(name));
    return extracted.get(name) as Promise<string[]>;
  };

  async function extractPages(name: string): Promise<string[]> {
    const data = new Uint8Array(readFileSync(join(corpus, `${name}.pdf`)));
    const task = pdfjs.getDocument({ data, verbosity: 0 });
    const doc = await task.promise;
    const pages: string[] = [];
    for (let p = 1; p <= doc.numPages; p++) {
      pages.push(extractPageText(await (await doc.getPage(p)).getTextContent(TEXT_CONTENT_OPTIONS)));
    }
    await task.destroy();
    return pages;
  }

  // This file's font maps some vowel points to the wrong characters (a
  // shin dot glyph to qamats, dagesh and shin dot) or to none (U+0011): the
  // letters and the points it does name come out, not the typed points.
  const known: Record<string, string[]> = {
    he_niqqud: [
      'בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ.',
      'וַיֹּאמֶר אֱלֹהִים יְהִי אוֹר וַיְהִי אוֹר.',
      'שָׁלוֹם עֲלֵיכֶם.',
    ],
  };

  it.each(files)('%s', async (name) => {
    const expected = readFileSync(join(corpus, `${name}.expected.txt`), 'utf8')
      .split('\n')
      .filter((l) => l.trim() && l !== '\f');
    const ours = new Set((await extract(name)).join('\n').split('\n').map(normal));
    const missing = expected.filter((l) => !ours.has(normal(l)));
    expect(missing).toEqual(known[name] ?? []);
  });

  // Lines reproduced exactly, per file: none may fall below these.
  const floor: Record<string, number> = {
    ar_mixed: 6,
    en_with_hebrew_phrases: 8,
    en_with_hebrew_phrases_pdf20: 8,
    he_basic_david: 9,
    he_landscape: 3,
    he_mixed_invoice: 15,
    he_mixed_invoice_rot90: 15,
    he_multipage_headings: 13,
    he_multipage_headings_linearized: 13,
    he_niqqud: 1,
    he_table: 14,
  };

  it('reproduces at least 97 % of the lines exactly, and no file fewer than before', async () => {
    let lines = 0;
    let exact = 0;
    const counts: Record<string, number> = {};
    for (const name of files) {
      const expected = readFileSync(join(corpus, `${name}.expected.txt`), 'utf8')
        .split('\n')
        .filter((l) => l.trim() && l !== '\f');
      const ours = new Set((await extract(name)).join('\n').split('\n').map(normal));
      counts[name] = expected.filter((l) => ours.has(normal(l))).length;
      lines += expected.length;
      exact += counts[name];
    }
    for (const [name, least] of Object.entries(floor)) expect(counts[name], name).toBeGreaterThanOrEqual(least);
    expect(exact / lines).toBeGreaterThanOrEqual(0.97);
  });

  it('puts the vowel points of that file on their letters', async () => {
    const strip = (s: string) => s.replace(/\p{M}/gu, '');
    const lines = (await extract('he_niqqud')).join('\n').split('\n');
    const expected = readFileSync(join(corpus, 'he_niqqud.expected.txt'), 'utf8').split('\n').filter((l) => l.trim());
    expect(lines.map(strip)).toEqual(expected.map(strip));
    // No point stands alone, apart from its letter.
    expect(lines.join('').match(/(^|[\s.])\p{M}/gu)).toBeNull();
  });
});
