import { Bidi, bidiClass, bracketBalance, isStrongRtl, mirrorOf, reorder, resolveLevels } from './bidi';

// Plain text of a page in reading order. PDFs store text as positioned runs,
// and right-to-left text often in visual order: left to right on the page,
// numbers and separators drawn as separate pieces, vowel points as items of
// their own, brackets sometimes as drawn and sometimes as typed. Each line is
// laid out again character by character as it appears on the page, and the
// Unicode bidirectional rules (see bidi.ts) turn that display back into the
// order it was typed in.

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

/** Options for PDF.js `getTextContent` when the text is read in order here:
 *  PDF.js would otherwise decompose ligatures before putting right-to-left
 *  items in order, which turns a lam-alef around. */
export const TEXT_CONTENT_OPTIONS = { disableNormalization: true } as const;

const RTL_CHAR = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/u;
const RTL_CHARS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/gu;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const LETTER = /\p{L}/u;
// Lines holding any of these need the bidirectional ordering; others are
// read left to right as they stand.
const NEEDS_ORDERING = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\p{M}]/u;
const COMBINING = /\p{M}/u;
const HOLAM = '\u05B9';
const WHITE = /^\s+$/u;
// Invisible characters with no place in plain text: C0/C1 controls other than
// white space, and the bidirectional marks and embeddings.
const INVISIBLE = /[\u0000-\u0008\u000E-\u001F\u007F-\u009F\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/u;
const INVISIBLES = new RegExp(INVISIBLE.source, 'gu');
// Presentation forms (ligatures, positional Arabic letters) stand for plain
// letters; they are decomposed only once the order is settled, so that a
// lam-alef ligature read right to left gives lam, then alef.
const PRESENTATION_FORMS = /[\uFB00-\uFDFF\uFE70-\uFEFE]+/gu;
// Sentence punctuation: at the left end of a line it closes a right-to-left
// paragraph, at the right end a left-to-right one.
const SENTENCE_END = /^[.!?:;,\u2026\u061F\u060C\u061B\u06D4]/u;
// A gap this many font sizes wide between two runs of one line separates
// table cells (or tab-set columns) in right-to-left text.
const CELL_GAP = 2;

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

// A lam-alef ligature glyph whose ToUnicode names both letters hands them
// over in typed order inside text PDF.js has turned around, and nothing in
// the text content tells that glyph from an alef and a lam drawn apart. Where
// the two letters would give what Arabic does not write, they were one glyph:
// two alefs in a row ("اإلجمالي" for "الإجمالي"), or a bare article as a
// whole word ("وال" for "ولا").
const LAM_ALEF_AFTER_ALEF = /([\u0622\u0623\u0625\u0627])([\u0622\u0623\u0625\u0627])\u0644/gu;
const LAM_ALEF_WORD = /(?<![\p{L}\p{M}])([\u0648\u0641\u0628\u0643]?)([\u0622\u0623\u0625\u0627])\u0644(?![\p{L}\p{M}])/gu;
const ARABIC = /[\u0600-\u06FF]/u;

/** Canonical plain text: no invisible controls, presentation forms decomposed,
 *  marks in canonical order, lam-alef ligatures in typed order, white space
 *  collapsed and trimmed. */
function tidy(s: string): string {
  let t = s.replace(INVISIBLES, '');
  if (/[^\u0000-\u007F]/u.test(t)) {
    t = t.replace(PRESENTATION_FORMS, (f) => f.normalize('NFKC')).normalize('NFC');
    if (ARABIC.test(t)) t = t.replace(LAM_ALEF_AFTER_ALEF, '$1\u0644$2').replace(LAM_ALEF_WORD, '$1\u0644$2');
  }
  return t.replace(/\s+/gu, ' ').trim();
}

/** One character as placed on the line, with the combining marks drawn on it. */
interface Cluster {
  text: string;
  cls: Bidi;
  x0: number;
  x1: number;
  size: number;
  run: number;
  ws: boolean;
  marksOnly: boolean;
  /** First (leftmost) or last of its run's characters: its outer side lies
   *  where the run says, not at an estimate. */
  first: boolean;
  last: boolean;
}

function isStrong(c: Bidi): boolean {
  return c === Bidi.L || isStrongRtl(c);
}

/** The class PDF.js's own ordering gives a character: its table for Latin-1
 *  and Arabic, right to left for Hebrew with its points and for the other
 *  right-to-left blocks it knows, and left to right for everything else, the
 *  shekel and euro signs, dashes and quotation marks among them. */
function pdfjsClass(cp: number): Bidi {
  if (cp <= 0xff || (cp >= 0x600 && cp <= 0x6ff)) return bidiClass(cp);
  if (cp >= 0x590 && cp <= 0x5f4) return Bidi.R;
  if ((cp >= 0x700 && cp <= 0x8ac) || (cp >= 0xfb50 && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfeff)) return Bidi.AL;
  return Bidi.L;
}

/** The order PDF.js received an item's characters in, from the order it
 *  hands them over. Its ordering read the characters the other way round, so
 *  a number can have been Arabic or European there (W2) or taken into Latin
 *  text (W7) by neighbours it no longer has: where the first answer does not
 *  order back into what PDF.js gave, the numbers' classes are tried. */
function undoPdfjsOrder(given: Cluster[], para: 0 | 1): Cluster[] {
  const classes = given.map((p) => pdfjsClass(p.text.codePointAt(0) as number));
  const orders = (received: Cluster[]) => {
    const back = reorder(
      received,
      resolveLevels(
        received.map((p) => pdfjsClass(p.text.codePointAt(0) as number)),
        para,
      ),
    );
    return back.every((p, i) => p === given[i]);
  };
  const first = reorder(given, resolveLevels(classes, para));
  // Only digits take their class from their neighbours.
  if (!classes.includes(Bidi.EN) || orders(first)) return first;
  const groups: number[][] = [];
  classes.forEach((c, i) => {
    if (c !== Bidi.EN) return;
    const last = groups[groups.length - 1];
    if (last && last[last.length - 1] === i - 1) last.push(i);
    else groups.push([i]);
  });
  if (!groups.length || groups.length > 3) return first;
  const choices = [Bidi.EN, Bidi.AN, Bidi.L];
  for (let combo = 0; combo < choices.length ** groups.length; combo++) {
    const numbers: (Bidi | undefined)[] = [];
    let rest = combo;
    for (const g of groups) {
      for (const i of g) numbers[i] = choices[rest % choices.length];
      rest = Math.floor(rest / choices.length);
    }
    const received = reorder(given, resolveLevels(classes, para, numbers));
    if (orders(received)) return received;
  }
  return first;
}

/** A run's characters in visual order (left to right), spread evenly over
 *  its width. PDF.js has already put right-to-left text of an item into
 *  logical order (as a right-to-left paragraph for `rtl` items, a
 *  left-to-right one otherwise) by its own classes; the same levels undo
 *  that. */
function runClusters(run: TextRun, index: number): Cluster[] {
  const parts: Cluster[] = [];
  let needsOrder = false;
  for (const ch of run.str) {
    if (INVISIBLE.test(ch)) continue;
    const cls = bidiClass(ch.codePointAt(0) as number);
    if (cls === Bidi.BN) continue;
    const last = parts[parts.length - 1];
    if (COMBINING.test(ch) && last && !last.ws) {
      last.text += ch;
      continue;
    }
    if (cls === Bidi.R || cls === Bidi.AL || cls === Bidi.AN) needsOrder = true;
    const ws = cls === Bidi.WS || cls === Bidi.S || cls === Bidi.B;
    // Points that open an item were drawn after their letter in a file that
    // stores right-to-left text in typed order: PDF.js turned the pair around.
    if (!ws && parts.length === 1 && last.marksOnly) {
      parts[0] = { ...last, text: ch + last.text, cls, marksOnly: false };
      continue;
    }
    parts.push({ text: ch, cls, x0: 0, x1: 0, size: run.size, run: index, ws, marksOnly: cls === Bidi.NSM, first: false, last: false });
  }
  const visual = needsOrder ? undoPdfjsOrder(parts, run.reversed ? 1 : 0) : parts;
  let total = 0;
  for (const p of visual) total += advanceGuess(p);
  const scale = total ? (run.end - run.x) / total : 0;
  let x = run.x;
  visual.forEach((p, i) => {
    p.x0 = x;
    x += advanceGuess(p) * scale;
    p.x1 = x;
    p.first = i === 0;
    p.last = i === visual.length - 1;
  });
  return visual;
}

// Narrow letters and punctuation, by their usual share of an em.
const NARROW = /^[\u05D5\u05D9\u05DF\u05F3\u05F4.,:;'!|\u0627\u0623\u0625\u0622]$/u;

/** A character's likely advance, in ems: the text content gives only a
 *  run's width, and vowel points are placed by where its letters lie. */
function advanceGuess(c: Cluster): number {
  if (c.marksOnly) return 0;
  if (c.ws) return 0.26;
  const base = String.fromCodePoint(c.text.codePointAt(0) as number);
  return NARROW.test(base) ? 0.3 : 0.55;
}

/** Marks PDF.js hands over as items of their own go onto the letter they are
 *  drawn on; white space PDF.js made up over another run's glyph, or between
 *  two glyphs that touch (around the tiny moves that place vowel points),
 *  goes. */
function placeClusters(all: Cluster[]): Cluster[] {
  const bases = all.filter((c) => !c.ws && !c.marksOnly);
  const center = (c: Cluster) => (c.x0 + c.x1) / 2;
  const kept: Cluster[] = [];
  for (const c of all) {
    if (c.marksOnly) {
      const tol = 0.25 * c.size;
      // A holam is drawn over its letter's left edge, other points nearer
      // its middle.
      const anchor = c.text.startsWith(HOLAM) ? (b: Cluster) => b.x0 : center;
      let best: Cluster | null = null;
      for (const b of bases) {
        if (c.x0 < b.x0 - tol || c.x0 > b.x1 + tol) continue;
        if (!best || Math.abs(anchor(b) - c.x0) < Math.abs(anchor(best) - c.x0)) best = b;
      }
      if (best) {
        for (const m of c.text) if (!best.text.includes(m)) best.text += m;
        continue;
      }
    } else if (c.ws) {
      const mid = center(c);
      if (bases.some((b) => b.run !== c.run && b.x0 < mid && mid < b.x1)) continue;
    }
    kept.push(c);
  }
  const sorted = kept
    .map((c, i) => ({ c, i }))
    .sort((a, b) => center(a.c) - center(b.c) || a.i - b.i)
    .map((e) => e.c);
  return sorted.filter((c, i) => {
    // A space inside an item stands for a gap PDF.js measured.
    if (!c.ws || !(c.first && c.last)) return true;
    let before = i - 1;
    while (before >= 0 && sorted[before].ws) before--;
    let after = i + 1;
    while (after < sorted.length && sorted[after].ws) after++;
    if (before < 0 || after >= sorted.length) return true;
    return sorted[after].x0 - sorted[before].x1 >= 0.1 * c.size;
  });
}

/** The line's paragraph direction, 1 for right to left. Sentence
 *  punctuation left at one end of the line marks where its paragraph ends;
 *  otherwise the first strong character decides (UAX #9 P2) when the line's
 *  two ends agree on which one that is, and where they do not (a display
 *  reads the same either way) the document's direction and the line's
 *  majority decide. A line without right-to-left letters stays left to right
 *  unless it is a sentence ending on the left of a right-to-left page; a line
 *  without letters takes the document's direction. */
function paragraphLevel(v: readonly Cluster[], dominant: Direction): 0 | 1 {
  let hasL = false;
  let hasR = false;
  for (const c of v) {
    if (c.cls === Bidi.L) hasL = true;
    else if (isStrongRtl(c.cls)) hasR = true;
  }
  if (!hasR && !hasL) return dominant === 'rtl' ? 1 : 0;
  const ink = v.filter((c) => !c.ws);
  const leftEnd = SENTENCE_END.test(ink[0].text);
  const rightEnd = SENTENCE_END.test(ink[ink.length - 1].text);
  // A Latin sentence set in a right-to-left paragraph ends on the left.
  if (!hasR) return dominant === 'rtl' && leftEnd && !rightEnd ? 1 : 0;
  if (!hasL) return 1;
  if (leftEnd !== rightEnd) return leftEnd ? 1 : 0;
  const strong = ink.filter((c) => isStrong(c.cls));
  const left = strong[0].cls === Bidi.L;
  const right = strong[strong.length - 1].cls === Bidi.L;
  if (left && right) return 0;
  if (!left && !right) return 1;
  const text = v.map((c) => c.text).join('');
  return dominant === 'rtl' || countRtl(text) >= countOtherLetters(text) ? 1 : 0;
}

/** How a first guess at the logical text treats numbers: as the visual
 *  stretches read (`plain`), with the signs and separators that touch digits
 *  joined to them (`signs`, the number rules W4–W5 run backwards), with a
 *  number at the right end of a left-to-right stretch split off into the
 *  right-to-left text (`split`), or with numbers next to a right-to-left
 *  phrase of a left-to-right line taken into it (`absorb`). */
type Guess = 'plain' | 'signs' | 'split' | 'absorb';

/** Signs and separators that belong to a number: terminators touching its
 *  digits, and one separator between two digits (W4, W5). */
function numberParts(v: readonly Cluster[]): boolean[] {
  const part = v.map((c) => c.cls === Bidi.EN);
  for (let i = 0; i < v.length; i++) {
    const c = v[i].cls;
    if ((c === Bidi.CS || c === Bidi.ES) && v[i - 1]?.cls === Bidi.EN && v[i + 1]?.cls === Bidi.EN) part[i] = true;
    if (c !== Bidi.ET) continue;
    let j = i;
    while (j < v.length && v[j].cls === Bidi.ET) j++;
    if (v[i - 1]?.cls === Bidi.EN || v[j]?.cls === Bidi.EN) for (let k = i; k < j; k++) part[k] = true;
    i = j - 1;
  }
  return part;
}

/** The first guess at the logical text: the visual order read backwards in a
 *  right-to-left paragraph, stretches of the other direction and numbers kept
 *  as they read. */
function guessLogical(v: Cluster[], para: 0 | 1, how: Guess): Cluster[] | null {
  const number = how === 'plain' ? null : numberParts(v);
  if (how === 'signs' && !number!.some((n, i) => n && v[i].cls !== Bidi.EN)) return null;
  const at = new Map<Cluster, number>();
  if (how === 'split' || how === 'absorb') v.forEach((c, i) => at.set(c, i));
  const keeps = para
    ? (i: number) => v[i].cls === Bidi.L || v[i].cls === Bidi.EN || v[i].cls === Bidi.AN || !!number?.[i]
    : (i: number) => isStrongRtl(v[i].cls) || v[i].cls === Bidi.AN;
  const breaks = para ? (i: number) => isStrongRtl(v[i].cls) : (i: number) => v[i].cls === Bidi.L;
  const segments: Cluster[][] = [];
  for (let i = 0; i < v.length; ) {
    if (!keeps(i)) {
      segments.push([v[i++]]);
      continue;
    }
    let end = i;
    for (let k = i + 1; k < v.length && !breaks(k); k++) if (keeps(k)) end = k;
    segments.push(v.slice(i, end + 1));
    i = end + 1;
  }
  let changed = how === 'plain' || how === 'signs';
  if (how === 'split') {
    // "USD = 3.72 ILS 1" → "1", " ", "USD = 3.72 ILS"
    for (let s = segments.length - 1; s >= 0; s--) {
      const seg = segments[s];
      if (!seg.some((c) => c.cls === Bidi.L)) continue;
      let k = seg.length;
      while (k > 0 && number![at.get(seg[k - 1]) as number]) k--;
      if (k === seg.length || k === 0 || !seg[k - 1].ws) continue;
      let w = k - 1;
      while (w > 0 && seg[w - 1].ws) w--;
      if (w === 0) continue;
      segments.splice(s, 1, seg.slice(0, w), ...seg.slice(w, k).map((c) => [c]), seg.slice(k));
      changed = true;
    }
  } else if (how === 'absorb') {
    // "14/03/2024 ,ישימח םוי" read as one right-to-left stretch.
    for (let s = 0; s < segments.length; s++) {
      if (!isStrongRtl(segments[s][0].cls)) continue;
      let a = s;
      for (let t = s - 1; t >= 0 && segments[t].length === 1 && !breaks(at.get(segments[t][0]) as number); t--) {
        if (segments[t][0].cls === Bidi.EN) a = t;
      }
      let b = s;
      for (let t = s + 1; t < segments.length && segments[t].length === 1 && !breaks(at.get(segments[t][0]) as number); t++) {
        if (segments[t][0].cls === Bidi.EN) b = t;
      }
      if (a === s && b === s) continue;
      segments.splice(a, b - a + 1, segments.slice(a, b + 1).flat());
      s = a;
      changed = true;
    }
  }
  if (!changed) return null;
  if (para) return segments.reverse().flat();
  return segments.flatMap((s) => {
    if (s.length < 2 || !(isStrongRtl(s[0].cls) || s[0].cls === Bidi.AN || s.some((c) => isStrongRtl(c.cls)))) return s;
    // A right-to-left stretch reads backwards, its numbers as they read.
    const parts: Cluster[][] = [];
    for (const c of s) {
      const last = parts[parts.length - 1];
      if (c.cls === Bidi.EN && last && last[last.length - 1].cls === Bidi.EN) last.push(c);
      else if (isNumberish(c.cls) && last && isNumberish(last[last.length - 1].cls) && last.some((x) => x.cls === Bidi.EN)) last.push(c);
      else parts.push([c]);
    }
    return parts.reverse().flatMap((p) => (p.some((x) => x.cls === Bidi.EN) ? trimNumber(p) : p));
  });
}

function isNumberish(c: Bidi): boolean {
  return c === Bidi.EN || c === Bidi.ET || c === Bidi.CS || c === Bidi.ES;
}

/** Separators at the ends of a number go back outside it, in reading order. */
function trimNumber(p: Cluster[]): Cluster[] {
  let a = 0;
  while (a < p.length && p[a].cls !== Bidi.EN && p[a].cls !== Bidi.ET) a++;
  let b = p.length;
  while (b > a && p[b - 1].cls !== Bidi.EN && p[b - 1].cls !== Bidi.ET) b--;
  return [...p.slice(b).reverse(), ...p.slice(a, b), ...p.slice(0, a).reverse()];
}

/** The levels a guess resolves to, carried back to the visual positions, and
 *  the logical order they give. */
function levelsToLogical(v: Cluster[], guess: Cluster[], para: 0 | 1): { logical: Cluster[]; odd: Set<Cluster> } {
  const levels = resolveLevels(
    guess.map((c) => c.cls),
    para,
  );
  const levelOf = new Map<Cluster, number>();
  guess.forEach((c, i) => levelOf.set(c, levels[i]));
  const visualLevels = v.map((c) => levelOf.get(c) as number);
  const logical = reorder(v, visualLevels);
  const odd = new Set<Cluster>();
  v.forEach((c, i) => {
    if (visualLevels[i] & 1) odd.add(c);
  });
  return { logical, odd };
}

/** Whether a logical order draws as `v` under the bidirectional rules. */
function drawsAs(logical: Cluster[], para: 0 | 1, v: readonly Cluster[]): boolean {
  const drawn = reorder(
    logical,
    resolveLevels(
      logical.map((c) => c.cls),
      para,
    ),
  );
  for (let i = 0; i < v.length; i++) if (drawn[i] !== v[i] && !(drawn[i].ws && v[i].ws)) return false;
  return true;
}

const TYPED_SIGN = /[$€£¥₪¢]\d|\d[%‰]/gu;
const GLUED_SIGN = /\p{L}[$€£¥₪¢%‰]|[$€£¥₪¢%‰]\p{L}/gu;
const SPACE_BEFORE_PUNCT = /\s[,;:!?](?=\s|$)|\s[,;:](?=\p{L})/gu;
const NUMBER_WORD = /(?<![\p{L}\p{N}])\d[\d.,]*\s[A-Za-z]/gu;
const WORD_NUMBER = /[A-Za-z]\s\d[\d.,]*(?![\p{L}\p{N}])/gu;

/** How much a logical text looks typed: signs on their digits, punctuation
 *  after the word it ends, numbers on the side of their words the line's
 *  other numbers are on. */
function typedScore(text: string): number {
  const count = (re: RegExp) => text.match(re)?.length ?? 0;
  const nw = count(NUMBER_WORD);
  const wn = count(WORD_NUMBER);
  return count(TYPED_SIGN) - count(GLUED_SIGN) - 2 * count(SPACE_BEFORE_PUNCT) + Math.abs(nw - wn);
}

/** Visual order → logical order at paragraph level `para`. The levels come
 *  from a first guess at the logical text, which puts each character next to
 *  the neighbours the weak and neutral rules look at; the same reversals that
 *  display a line then undo its display. Where numbers leave the guess open,
 *  the candidates that draw as the page does are compared and the one that
 *  reads most like typed text wins. */
function visualToLogical(v: Cluster[], para: 0 | 1): { logical: Cluster[]; odd: Set<Cluster> } {
  const first = levelsToLogical(v, guessLogical(v, para, 'plain') as Cluster[], para);
  if (!v.some((c) => c.cls === Bidi.EN)) return first;
  if (!para && !v.some((c) => isStrongRtl(c.cls))) return first;
  const others: Guess[] = para ? ['signs', 'split'] : ['absorb'];
  let best = first;
  let bestScore: number | null = null;
  for (const how of others) {
    const guess = guessLogical(v, para, how);
    if (!guess) continue;
    const candidate = levelsToLogical(v, guess, para);
    if (!drawsAs(candidate.logical, para, v)) continue;
    bestScore ??= drawsAs(first.logical, para, v) ? typedScore(first.logical.map((c) => c.text).join('')) : -Infinity;
    const score = typedScore(candidate.logical.map((c) => c.text).join(''));
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

/** A line in logical order, before mirroring is settled. */
interface OrderedLine {
  clusters: Cluster[];
  /** Characters at right-to-left levels that have a mirrored partner. */
  mirrorable: Set<Cluster>;
  /** How much better the brackets pair up when those are mirrored. */
  mirrorGain: number;
}

function settle(clusters: Cluster[], mirrorable: Set<Cluster>): OrderedLine {
  if (!mirrorable.size) return { clusters, mirrorable, mirrorGain: 0 };
  const bases = clusters.map((c) => Array.from(c.text)[0]);
  const mirrored = clusters.map((c, i) => (mirrorable.has(c) ? (mirrorOf(bases[i]) as string) : bases[i]));
  return { clusters, mirrorable, mirrorGain: bracketBalance(mirrored) - bracketBalance(bases) };
}

function lineText(line: OrderedLine, mirror: boolean): string {
  let out = '';
  for (const c of line.clusters) {
    if (mirror && line.mirrorable.has(c)) {
      const [base, ...marks] = Array.from(c.text);
      out += (mirrorOf(base) as string) + marks.join('');
    } else {
      out += c.text;
    }
  }
  return out;
}

/** Runs sorted by position, keeping the input order for equal positions. */
function sortRuns(input: ReadonlyArray<TextRun>): TextRun[] {
  return input
    .map((run, i) => ({ run, i }))
    .sort((a, b) => a.run.x - b.run.x || a.i - b.i)
    .map((e) => e.run);
}

function gapSpace(prev: { x1: number; size: number }, cur: { x0: number; size: number }): boolean {
  return cur.x0 - prev.x1 > 0.15 * Math.max(prev.size, cur.size);
}

function orderClusters(v: Cluster[], para: 0 | 1): OrderedLine {
  const { logical, odd } = visualToLogical(v, para);
  const mirrorable = new Set<Cluster>();
  for (const c of odd) if (mirrorOf(Array.from(c.text)[0])) mirrorable.add(c);
  return settle(logical, mirrorable);
}

/** Sentence punctuation at the left end of the line and not at the right. */
function endsOnTheLeft(runs: readonly TextRun[]): boolean {
  const text = runs.map((r) => r.str).join('').trim();
  return text !== '' && SENTENCE_END.test(text) && !SENTENCE_END.test(text.slice(-1));
}

function orderLine(input: ReadonlyArray<TextRun>, dominant: Direction): OrderedLine | string {
  const runs = sortRuns(input);
  const plain = !runs.some((r) => NEEDS_ORDERING.test(r.str));
  if (plain && (dominant === 'ltr' || (runs.some((r) => LETTER.test(r.str)) && !endsOnTheLeft(runs)))) {
    let text = '';
    runs.forEach((run, i) => {
      const prev = runs[i - 1];
      if (prev && gapSpace({ x1: prev.end, size: prev.size }, { x0: run.x, size: run.size }) && !/\s$/u.test(prev.str) && !/^\s/u.test(run.str)) {
        text += ' ';
      }
      text += run.str;
    });
    return text;
  }
  const placed = placeClusters(runs.flatMap(runClusters));
  const v: Cluster[] = [];
  for (const c of placed) {
    const prev = v[v.length - 1];
    if (prev && prev.last && c.first && !prev.ws && !c.ws && gapSpace(prev, c)) {
      v.push({ text: ' ', cls: Bidi.WS, x0: prev.x1, x1: c.x0, size: c.size, run: -1, ws: true, marksOnly: false, first: true, last: true });
    }
    v.push(c);
  }
  if (!v.some((c) => !c.ws)) return '';
  return orderClusters(v, paragraphLevel(v, dominant));
}

/** Logical form of a left-to-right stretch met inside a right-to-left line:
 *  its letters, digits and the signs that belong to its numbers keep their
 *  order, the punctuation around it goes to the other side. */
export function reverseLtrRun(s: string): string {
  const v = runClusters({ str: s, x: 0, end: 0, y: 0, size: 1, kind: 'ltr', reversed: false }, 0);
  const line = orderClusters(v, 1);
  return lineText(line, line.mirrorGain > 0);
}

/** The runs of one line and the document's dominant direction → the line's
 *  text in logical order. */
export function orderLineText(input: ReadonlyArray<TextRun>, dominant: Direction): string {
  const line = orderLine(input, dominant);
  return tidy(typeof line === 'string' ? line : lineText(line, line.mirrorGain > 0));
}

/** A line's runs split where a gap wider than `CELL_GAP` font sizes separates
 *  them, left to right; white space runs go with the cell they lie in. */
function splitCells(line: TextRun[]): TextRun[][] {
  const runs = sortRuns(line);
  const cells: TextRun[][] = [];
  let cell: TextRun[] = [];
  let reach = -Infinity;
  let size = 0;
  for (const run of runs) {
    if (WHITE.test(run.str)) continue;
    if (cell.length && run.x - reach > CELL_GAP * Math.max(size, run.size)) {
      cells.push(cell);
      cell = [];
      reach = -Infinity;
    }
    cell.push(run);
    reach = Math.max(reach, run.end);
    size = run.size;
  }
  if (cell.length) cells.push(cell);
  if (cells.length < 2) return [line];
  for (const run of runs) {
    if (!WHITE.test(run.str)) continue;
    const mid = (run.x + run.end) / 2;
    const home = cells.find((c) => c[0].x <= mid && mid <= Math.max(...c.map((r) => r.end)));
    home?.push(run);
  }
  return cells;
}

const MARKS = /\p{M}/gu;
const LEADING_MARKS = /^\p{M}+/u;

/** Vowel points in their place on a line whose runs are in content order.
 *  PDF.js does not move its pen for a point, so where the font gives points
 *  an advance that the producer takes back with a TJ adjustment, every run
 *  after a point lands that advance too far left: the advance is found as the
 *  one that makes the most neighbouring runs touch, and added back. Points
 *  that end a run in a file drawn from left to right belong to the letter
 *  drawn next, which opens the following run. */
function settleMarks(line: TextRun[]): TextRun[] {
  if (!line.some((r) => COMBINING.test(r.str))) return line;
  const marks = line.map((r) => r.str.match(MARKS)?.length ?? 0);
  // Points alone in a run were placed on their own, which resets the pen.
  const flowing: number[] = [];
  line.forEach((r, i) => {
    if (marks[i] < Array.from(r.str).length) flowing.push(i);
    else marks[i] = 0;
  });
  const size = line[0].size;
  const gap = (i: number, j: number, a: number) => {
    const r = line[i];
    const next = line[j];
    return next.x >= r.x ? next.x - r.end + a * marks[i] : r.x - next.end - a * marks[i];
  };
  const touching = (a: number) => {
    let n = 0;
    for (let k = 0; k + 1 < flowing.length; k++) if (Math.abs(gap(flowing[k], flowing[k + 1], a)) < 0.05 * size) n++;
    return n;
  };
  let advance = 0;
  let best = touching(0);
  for (let k = 0; k + 1 < flowing.length; k++) {
    const i = flowing[k];
    const j = flowing[k + 1];
    if (!marks[i]) continue;
    const a = ((line[j].x >= line[i].x ? -1 : 1) * gap(i, j, 0)) / marks[i];
    if (!(a > 0.01 * size && a <= size)) continue;
    const n = touching(a);
    if (n > best || (n === best && advance && a < advance)) {
      best = n;
      advance = a;
    }
  }
  let before = 0;
  const out = line.map((r, i) => {
    const shift = advance * before;
    before += marks[i];
    return shift ? { ...r, x: r.x + shift, end: r.end + shift } : { ...r };
  });
  for (let i = 0; i + 1 < out.length; i++) {
    const r = out[i];
    const next = out[i + 1];
    const lead = r.reversed ? r.str.match(LEADING_MARKS)?.[0] : undefined;
    if (!lead || lead.length === r.str.length || next.x < r.end - 0.05 * size || WHITE.test(next.str)) continue;
    r.str = r.str.slice(lead.length);
    if (next.reversed) next.str += lead;
    else {
      const [first] = Array.from(next.str);
      next.str = first + lead + next.str.slice(first.length);
    }
  }
  return out;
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
  for (let i = 0; i < lines.length; i++) lines[i] = settleMarks(lines[i]);

  let rtl = 0;
  let other = 0;
  for (const l of lines) {
    for (const r of l) {
      rtl += countRtl(r.str);
      other += countOtherLetters(r.str);
    }
  }
  const dominant: Direction = rtl > other ? 'rtl' : 'ltr';

  // Table rows come out one cell per line, in the row's reading order; a row
  // without right-to-left letters reads the way the row above it did, or the
  // way the document does.
  const ordered: (OrderedLine | string)[] = [];
  let rowDir: Direction | null = null;
  for (const l of lines) {
    const cells = dominant === 'rtl' || l.some((r) => r.kind === 'rtl') ? splitCells(l) : [l];
    if (cells.length === 1) {
      ordered.push(orderLine(l, dominant));
      rowDir = null;
      continue;
    }
    const text = l.map((r) => r.str).join('');
    const hebrew = countRtl(text);
    const latin = countOtherLetters(text);
    const dir: Direction = hebrew === 0 ? (rowDir ?? dominant) : latin === 0 ? 'rtl' : dominant;
    if (dir === 'rtl') cells.reverse();
    for (const cell of cells) ordered.push(orderLine(cell, dir));
    rowDir = dir;
  }

  // A line whose brackets do not tell whether the file stores them as drawn
  // or as typed follows the rest of the page.
  const pageMirrors = ordered.reduce((sum, o) => sum + (typeof o === 'string' ? 0 : o.mirrorGain), 0) > 0;
  return ordered
    .map((o) => tidy(typeof o === 'string' ? o : lineText(o, o.mirrorGain > 0 || (o.mirrorGain === 0 && pageMirrors))))
    .filter((t) => t !== '')
    .join('\n');
}
