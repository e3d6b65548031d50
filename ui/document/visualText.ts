// Plain text of a page in reading order. PDFs often store right-to-left text
// as positioned runs in visual order (left to right on the page, brackets
// facing the way they are drawn); this puts lines, runs and the left-to-right
// stretches inside them back into logical order.

export type RunKind = 'rtl' | 'ltr' | 'neutral';
export type Direction = 'rtl' | 'ltr';

export interface TextRun {
  str: string;
  x: number;
  end: number;
  y: number;
  size: number;
  kind: RunKind;
  reversed: boolean;
}

/** The parts of a PDF.js text item this module reads. */
interface TextItemLike {
  str: string;
  transform: number[];
  width: number;
  height: number;
  dir: string;
  hasEOL: boolean;
}

export interface TextContentLike {
  items: ReadonlyArray<object>;
}

const RTL_CHAR = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/u;
const RTL_CHARS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/gu;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const LETTER = /\p{L}/u;
const DIGIT = /\p{N}/u;
const NUMBER_SIGN = /^[#$%\u00A2\u00A3\u00A4\u00A5\u00B0\u2030\u2031\u2032\u2033\u2034\u20A0-\u20CF]$/u;

const MIRROR: Record<string, string> = {
  '(': ')',
  ')': '(',
  '[': ']',
  ']': '[',
  '{': '}',
  '}': '{',
  '<': '>',
  '>': '<',
  '«': '»',
  '»': '«',
};

function mirror(s: string): string {
  let out = '';
  for (const ch of s) out += MIRROR[ch] ?? ch;
  return out;
}

function reverse(s: string): string {
  return Array.from(s).reverse().join('');
}

function countRtl(s: string): number {
  return s.match(RTL_CHARS)?.length ?? 0;
}

/** Letters that are not right-to-left characters. */
function countOtherLetters(s: string): number {
  let n = 0;
  for (const ch of s) if (LETTER.test(ch) && !RTL_CHAR.test(ch)) n++;
  return n;
}

export function textRunKind(s: string): RunKind {
  if (RTL_CHAR.test(s)) return 'rtl';
  if (LETTER_OR_DIGIT.test(s)) return 'ltr';
  return 'neutral';
}

/** Logical form of a left-to-right stretch met inside a right-to-left line:
 *  the core (first to last letter or digit) keeps its order, the punctuation
 *  around it swaps sides; number signs stay stuck to their digits. */
export function reverseLtrRun(s: string): string {
  const chars = Array.from(s);
  let first = chars.findIndex((c) => LETTER_OR_DIGIT.test(c));
  if (first < 0) return mirror(reverse(s));
  let last = chars.length - 1;
  while (!LETTER_OR_DIGIT.test(chars[last])) last--;
  if (first > 0 && NUMBER_SIGN.test(chars[first - 1]) && DIGIT.test(chars[first])) first--;
  if (last < chars.length - 1 && NUMBER_SIGN.test(chars[last + 1]) && DIGIT.test(chars[last])) last++;
  const head = chars.slice(0, first).join('');
  const core = chars.slice(first, last + 1).join('');
  const tail = chars.slice(last + 1).join('');
  return mirror(reverse(tail)) + core + mirror(reverse(head));
}

/** A run met on its own inside a stretch read against its storage order. */
function emitOwn(run: TextRun): string {
  if (run.kind === 'neutral') return mirror(reverse(run.str));
  if (run.reversed) return mirror(run.str);
  return run.str;
}

export function orderLineText(input: ReadonlyArray<TextRun>, dominant: Direction): string {
  const sorted = input
    .map((run, i) => ({ run, i }))
    .sort((a, b) => a.run.x - b.run.x || a.i - b.i)
    .map((e) => e.run);

  const runs: TextRun[] = [];
  for (let i = 0; i < sorted.length; i++) {
    const cur = sorted[i];
    if (i > 0) {
      const prev = sorted[i - 1];
      const gap = cur.x - prev.end;
      if (gap > 0.15 * Math.max(prev.size, cur.size) && !/\s$/u.test(prev.str) && !/^\s/u.test(cur.str)) {
        runs.push({ str: ' ', x: prev.end, end: cur.x, y: cur.y, size: cur.size, kind: 'neutral', reversed: false });
      }
    }
    runs.push(cur);
  }

  const joined = runs.map((r) => r.str).join('');
  const rtlCount = countRtl(joined);
  const rtlLine = rtlCount > 0 && (dominant === 'rtl' || rtlCount >= countOtherLetters(joined));

  const pieces: string[] = [];
  if (rtlLine) {
    let i = runs.length - 1;
    while (i >= 0) {
      if (runs[i].kind !== 'ltr') {
        pieces.push(emitOwn(runs[i]));
        i--;
        continue;
      }
      // Extend leftwards over non-rtl runs; the stretch ends at its leftmost ltr run.
      let start = i;
      for (let k = i - 1; k >= 0 && runs[k].kind !== 'rtl'; k--) {
        if (runs[k].kind === 'ltr') start = k;
      }
      pieces.push(reverseLtrRun(runs.slice(start, i + 1).map((r) => r.str).join('')));
      i = start - 1;
    }
  } else {
    let i = 0;
    while (i < runs.length) {
      if (runs[i].kind !== 'rtl') {
        pieces.push(runs[i].str);
        i++;
        continue;
      }
      let stop = i;
      for (let k = i + 1; k < runs.length && runs[k].kind !== 'ltr'; k++) {
        if (runs[k].kind === 'rtl') stop = k;
      }
      for (let k = stop; k >= i; k--) pieces.push(emitOwn(runs[k]));
      i = stop + 1;
    }
  }
  return pieces.join('').replace(/\s+/gu, ' ').trim();
}

function isTextItem(item: object): item is TextItemLike {
  return 'str' in item;
}

/** PDF.js text content of one page → its lines in reading order, joined by
 *  line feeds; empty when the page holds no text. */
export function extractPageText(content: TextContentLike): string {
  const lines: TextRun[][] = [];
  let line: TextRun[] = [];
  let lineDir = [1, 0];
  const close = () => {
    if (line.length) lines.push(line);
    line = [];
  };

  for (const item of content.items) {
    if (!isTextItem(item)) continue;
    if (item.str) {
      const [a, b, c, d, e, f] = item.transform;
      const u = Math.hypot(a, b) || 1;
      const dx = a / u;
      const dy = b / u;
      const size = Math.hypot(c, d) || item.height || 10;
      const x = e * dx + f * dy;
      const y = f * dx - e * dy;
      if (
        line.length &&
        (Math.abs(dx - lineDir[0]) > 0.01 || Math.abs(dy - lineDir[1]) > 0.01 || Math.abs(y - line[0].y) > 0.6 * size)
      ) {
        close();
      }
      line.push({
        str: item.str,
        x,
        end: x + item.width,
        y,
        size,
        kind: textRunKind(item.str),
        reversed: item.dir === 'rtl',
      });
      lineDir = [dx, dy];
    }
    if (item.hasEOL) close();
  }
  close();

  let rtl = 0;
  let other = 0;
  for (const l of lines) {
    for (const r of l) {
      rtl += countRtl(r.str);
      other += countOtherLetters(r.str);
    }
  }
  const dominant: Direction = rtl > other ? 'rtl' : 'ltr';

  return lines
    .map((l) => orderLineText(l, dominant))
    .filter((t) => t !== '')
    .join('\n');
}
