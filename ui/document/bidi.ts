// The parts of the Unicode Bidirectional Algorithm (UAX #9) that reading
// order needs for one line of plain text: character classes, the weak-type
// rules W1–W7, the neutral rules N1–N2, the resolved levels I1–I2 and the
// reordering L2, plus the mirrored pairs of L4. Explicit embeddings, isolates
// and bracket pairs (N0) are not used: text taken from a PDF carries none of
// them in a form worth trusting.

export const Bidi = {
  L: 0,
  R: 1,
  AL: 2,
  EN: 3,
  ES: 4,
  ET: 5,
  AN: 6,
  CS: 7,
  NSM: 8,
  BN: 9,
  B: 10,
  S: 11,
  WS: 12,
  ON: 13,
} as const;
export type Bidi = (typeof Bidi)[keyof typeof Bidi];

const MARK = /[\p{Mn}\p{Me}]/u;
const LEFT_TO_RIGHT = /[\p{L}\p{Mc}\p{Nd}\p{Nl}\p{Co}\p{Cn}]/u;

function inRanges(cp: number, ranges: readonly number[]): boolean {
  for (let i = 0; i < ranges.length; i += 2) if (cp >= ranges[i] && cp <= ranges[i + 1]) return true;
  return false;
}

// Pairs of first and last code point.
const EN_RANGES = [0x30, 0x39, 0xb2, 0xb3, 0xb9, 0xb9, 0x6f0, 0x6f9, 0x2070, 0x2070, 0x2074, 0x2079, 0x2080, 0x2089, 0x2488, 0x249b, 0xff10, 0xff19, 0x1d7ce, 0x1d7ff];
const ES_RANGES = [0x2b, 0x2b, 0x2d, 0x2d, 0x207a, 0x207b, 0x208a, 0x208b, 0x2212, 0x2212, 0xfb29, 0xfb29, 0xfe62, 0xfe63, 0xff0b, 0xff0b, 0xff0d, 0xff0d];
const ET_RANGES = [0x23, 0x25, 0xa2, 0xa5, 0xb0, 0xb1, 0x58f, 0x58f, 0x609, 0x60a, 0x66a, 0x66a, 0x9f2, 0x9f3, 0xaf1, 0xaf1, 0xbf9, 0xbf9, 0xe3f, 0xe3f, 0x17db, 0x17db, 0x2030, 0x2034, 0x20a0, 0x20cf, 0x212e, 0x212e, 0x2213, 0x2213, 0xa838, 0xa839, 0xfe5f, 0xfe5f, 0xfe69, 0xfe6a, 0xff03, 0xff05, 0xffe0, 0xffe1, 0xffe5, 0xffe6];
const CS_RANGES = [0x2c, 0x2c, 0x2e, 0x2f, 0x3a, 0x3a, 0xa0, 0xa0, 0x60c, 0x60c, 0x202f, 0x202f, 0x2044, 0x2044, 0xfe50, 0xfe50, 0xfe52, 0xfe52, 0xfe55, 0xfe55, 0xff0c, 0xff0c, 0xff0e, 0xff0f, 0xff1a, 0xff1a];
const AN_RANGES = [0x600, 0x605, 0x660, 0x669, 0x66b, 0x66c, 0x6dd, 0x6dd, 0x890, 0x891, 0x8e2, 0x8e2, 0x10e60, 0x10e7e];
const WS_RANGES = [0x0c, 0x0c, 0x20, 0x20, 0x1680, 0x1680, 0x2000, 0x200a, 0x2028, 0x2028, 0x205f, 0x205f, 0x3000, 0x3000];
const B_RANGES = [0x0a, 0x0a, 0x0d, 0x0d, 0x1c, 0x1e, 0x85, 0x85, 0x2029, 0x2029];
const S_RANGES = [0x09, 0x09, 0x0b, 0x0b, 0x1f, 0x1f];
// Controls, format characters and the explicit embedding and isolate codes.
const BN_RANGES = [0x00, 0x08, 0x0e, 0x1b, 0x7f, 0x84, 0x86, 0x9f, 0xad, 0xad, 0x180e, 0x180e, 0x200b, 0x200d, 0x202a, 0x202e, 0x2060, 0x206f, 0xfeff, 0xfeff];
const ARABIC_ON = [0x606, 0x607, 0x60e, 0x60f, 0x6de, 0x6de, 0x6e9, 0x6e9, 0xfd3e, 0xfd3f];

function computeClass(cp: number): Bidi {
  if (cp === 0x200e) return Bidi.L;
  if (cp === 0x200f) return Bidi.R;
  if (cp === 0x61c) return Bidi.AL;
  if (inRanges(cp, B_RANGES)) return Bidi.B;
  if (inRanges(cp, S_RANGES)) return Bidi.S;
  if (inRanges(cp, WS_RANGES)) return Bidi.WS;
  if (inRanges(cp, BN_RANGES)) return Bidi.BN;
  if (inRanges(cp, EN_RANGES)) return Bidi.EN;
  if (inRanges(cp, ES_RANGES)) return Bidi.ES;
  if (inRanges(cp, ET_RANGES)) return Bidi.ET;
  if (inRanges(cp, CS_RANGES)) return Bidi.CS;
  if (inRanges(cp, AN_RANGES)) return Bidi.AN;
  if (inRanges(cp, ARABIC_ON)) return Bidi.ON;
  const ch = String.fromCodePoint(cp);
  if (MARK.test(ch)) return Bidi.NSM;
  // Hebrew, NKo, Samaritan, Mandaic and the Hebrew presentation forms.
  if ((cp >= 0x590 && cp <= 0x5ff) || (cp >= 0x7c0 && cp <= 0x85f) || (cp >= 0xfb1d && cp <= 0xfb4f)) return Bidi.R;
  if (cp >= 0x7f6 && cp <= 0x7f9) return Bidi.ON;
  // Arabic, Syriac, Thaana and the Arabic presentation forms.
  if ((cp >= 0x600 && cp <= 0x7bf) || (cp >= 0x860 && cp <= 0x8ff) || (cp >= 0xfb50 && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfefe)) {
    return Bidi.AL;
  }
  if (cp >= 0x1ee00 && cp <= 0x1eeff) return Bidi.AL;
  if ((cp >= 0x10800 && cp <= 0x10fff) || (cp >= 0x1e800 && cp <= 0x1efff)) return Bidi.R;
  return LEFT_TO_RIGHT.test(ch) ? Bidi.L : Bidi.ON;
}

let bmp: Uint8Array | null = null;

/** The bidirectional class of one code point. */
export function bidiClass(cp: number): Bidi {
  if (cp > 0xffff) return computeClass(cp);
  if (!bmp) bmp = new Uint8Array(0x10000).fill(0xff);
  let c = bmp[cp];
  if (c === 0xff) c = bmp[cp] = computeClass(cp);
  return c as Bidi;
}

export function isStrongRtl(c: Bidi): boolean {
  return c === Bidi.R || c === Bidi.AL;
}

/**
 * Resolved embedding levels of one line of classes at paragraph level
 * `para` (0 left to right, 1 right to left). Boundary-neutral characters (BN)
 * take the level of what precedes them. `numbers` gives, where it has an
 * entry, the class a digit has after W2 in place of the one W2 gives it.
 */
export function resolveLevels(classes: readonly Bidi[], para: 0 | 1, numbers?: ReadonlyArray<Bidi | undefined>): Uint8Array {
  const n = classes.length;
  const t: Bidi[] = classes.slice();
  const sos: Bidi = para ? Bidi.R : Bidi.L;

  // W1: a mark takes the class of the character before it.
  let prev: Bidi = sos;
  for (let i = 0; i < n; i++) {
    if (t[i] === Bidi.NSM) t[i] = prev;
    else if (t[i] !== Bidi.BN) prev = t[i];
  }
  // W2, W3: European digits after Arabic letters are Arabic numbers; AL is R.
  let strong: Bidi = sos;
  for (let i = 0; i < n; i++) {
    const c = t[i];
    if (c === Bidi.EN) {
      if (strong === Bidi.AL) t[i] = Bidi.AN;
    } else if (c === Bidi.L || c === Bidi.R || c === Bidi.AL) {
      strong = c;
    }
  }
  for (let i = 0; i < n; i++) if (t[i] === Bidi.AL) t[i] = Bidi.R;
  if (numbers) for (let i = 0; i < n; i++) if (numbers[i] !== undefined) t[i] = numbers[i] as Bidi;
  // W4: one separator between two numbers of the same kind joins them.
  for (let i = 1; i < n - 1; i++) {
    const c = t[i];
    if (c !== Bidi.ES && c !== Bidi.CS) continue;
    const a = t[i - 1];
    const b = t[i + 1];
    if (a === Bidi.EN && b === Bidi.EN) t[i] = Bidi.EN;
    else if (c === Bidi.CS && a === Bidi.AN && b === Bidi.AN) t[i] = Bidi.AN;
  }
  // W5: terminators next to European digits join the number.
  for (let i = 0; i < n; i++) {
    if (t[i] !== Bidi.ET) continue;
    let j = i;
    while (j < n && (t[j] === Bidi.ET || t[j] === Bidi.BN)) j++;
    const touches = (i > 0 && t[i - 1] === Bidi.EN) || (j < n && t[j] === Bidi.EN);
    if (touches) for (let k = i; k < j; k++) t[k] = Bidi.EN;
    i = j - 1;
  }
  // W6: remaining separators and terminators are neutral.
  for (let i = 0; i < n; i++) {
    const c = t[i];
    if (c === Bidi.ES || c === Bidi.ET || c === Bidi.CS) t[i] = Bidi.ON;
  }
  // W7: European digits in left-to-right context are left to right.
  strong = sos;
  for (let i = 0; i < n; i++) {
    const c = t[i];
    if (c === Bidi.EN) {
      if (strong === Bidi.L) t[i] = Bidi.L;
    } else if (c === Bidi.L || c === Bidi.R) {
      strong = c;
    }
  }
  // N1, N2: neutrals between two of the same direction take it (numbers
  // count as right to left), others the paragraph's direction.
  const dirOf = (c: Bidi): Bidi | null =>
    c === Bidi.L ? Bidi.L : c === Bidi.R || c === Bidi.EN || c === Bidi.AN ? Bidi.R : null;
  for (let i = 0; i < n; i++) {
    if (dirOf(t[i]) !== null) continue;
    let j = i;
    while (j < n && dirOf(t[j]) === null) j++;
    let before: Bidi = sos;
    for (let k = i - 1; k >= 0; k--) {
      const d = dirOf(t[k]);
      if (d !== null) {
        before = d;
        break;
      }
    }
    const after = j < n ? (dirOf(t[j]) as Bidi) : sos;
    const resolved = before === after ? before : sos;
    for (let k = i; k < j; k++) t[k] = resolved;
    i = j - 1;
  }
  // I1, I2.
  const levels = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    const c = t[i];
    if (para === 0) levels[i] = c === Bidi.R ? 1 : c === Bidi.AN || c === Bidi.EN ? 2 : 0;
    else levels[i] = c === Bidi.L || c === Bidi.AN || c === Bidi.EN ? 2 : 1;
  }
  return levels;
}

/**
 * L2: the order in which items at these levels are read, from the highest
 * level down reversing every stretch at or above it. The same reversals turn
 * a visual order back into the logical one when the levels travel with the
 * items, so this serves both ways.
 */
export function reorder<T>(items: readonly T[], levels: ArrayLike<number>): T[] {
  const out = items.slice();
  const lv = Array.from(levels);
  let max = 0;
  let minOdd = 255;
  for (const l of lv) {
    if (l > max) max = l;
    if (l & 1 && l < minOdd) minOdd = l;
  }
  for (let level = max; level >= minOdd && level > 0; level--) {
    let i = 0;
    while (i < out.length) {
      if (lv[i] < level) {
        i++;
        continue;
      }
      let j = i;
      while (j < out.length && lv[j] >= level) j++;
      for (let a = i, b = j - 1; a < b; a++, b--) {
        [out[a], out[b]] = [out[b], out[a]];
        [lv[a], lv[b]] = [lv[b], lv[a]];
      }
      i = j;
    }
  }
  return out;
}

// Bidi_Mirroring_Glyph pairs, each listed once.
const MIRROR_PAIRS =
  '()<>[]{}«»‹›⁅⁆⁽⁾₍₎∈∋∉∌∊∍∕⧵∼∽≃⋍≒≓≔≕≤≥≦≧≨≩≪≫≮≯≰≱≲≳≴≵≶≷≸≹≺≻≼≽≾≿⊀⊁⊂⊃⊄⊅⊆⊇⊈⊉⊊⊋⊏⊐⊑⊒⊘⦸⊢⊣⊦⫞⊨⫤⊩⫣⊫⫥⊰⊱⊲⊳⊴⊵⊶⊷⋉⋊⋋⋌⋐⋑⋖⋗⋘⋙⋚⋛⋜⋝⋞⋟⋠⋡⋢⋣⋤⋥⋦⋧⋨⋩⋪⋫⋬⋭⋰⋱⌈⌉⌊⌋〈〉❨❩❪❫❬❭❮❯❰❱❲❳❴❵⟃⟄⟅⟆⟈⟉⟕⟖⟝⟞⟢⟣⟤⟥⟦⟧⟨⟩⟪⟫⟬⟭⟮⟯⦃⦄⦅⦆⦇⦈⦉⦊⦋⦌⦍⦐⦏⦎⦑⦒⦓⦔⦕⦖⦗⦘⧀⧁⧄⧅⧏⧐⧑⧒⧔⧕⧘⧙⧚⧛⧨⧩⧸⧹⧼⧽⸂⸃⸄⸅⸉⸊⸌⸍⸜⸝⸠⸡⸢⸣⸤⸥⸦⸧⸨⸩〈〉《》「」『』【】〔〕〖〗〘〙〚〛﹙﹚﹛﹜﹝﹞﹤﹥（）＜＞［］｛｝｟｠｢｣';

const MIRROR = new Map<string, string>();
{
  const chars = Array.from(MIRROR_PAIRS);
  for (let i = 0; i + 1 < chars.length; i += 2) {
    MIRROR.set(chars[i], chars[i + 1]);
    MIRROR.set(chars[i + 1], chars[i]);
  }
}

/** The character's Bidi_Mirroring_Glyph partner, or undefined. */
export function mirrorOf(ch: string): string | undefined {
  return MIRROR.get(ch);
}

// Opening characters of the pairs a reader expects to see balanced.
const OPENING = new Map<string, string>(
  Array.from('()[]{}«»‹›⁅⁆⁽⁾₍₎⌈⌉⌊⌋〈〉❨❩❪❫❬❭❮❯❰❱❲❳❴❵⟦⟧⟨⟩⟪⟫〈〉《》「」『』【】〔〕（）［］｛｝')
    .reduce<[string, string][]>((acc, ch, i, all) => (i % 2 ? acc : [...acc, [ch, all[i + 1]]]), []),
);
const CLOSING = new Set(OPENING.values());

/** How well the brackets of a text pair up: matched pairs count for, strays against. */
export function bracketBalance(chars: Iterable<string>): number {
  const stack: string[] = [];
  let score = 0;
  for (const ch of chars) {
    const close = OPENING.get(ch);
    if (close) stack.push(close);
    else if (CLOSING.has(ch)) {
      const at = stack.lastIndexOf(ch);
      if (at < 0) score--;
      else {
        score += 2 - (stack.length - 1 - at);
        stack.length = at;
      }
    }
  }
  return score - stack.length;
}
