import { describe, expect, it } from 'vitest';
import { Bidi, bidiClass, bracketBalance, mirrorOf, reorder, resolveLevels } from './bidi';

const classesOf = (s: string) => Array.from(s, (ch) => bidiClass(ch.codePointAt(0) as number));
const levelsOf = (s: string, para: 0 | 1) => Array.from(resolveLevels(classesOf(s), para)).join('');

describe('bidiClass', () => {
  it.each([
    ['a', Bidi.L],
    ['é', Bidi.L],
    ['א', Bidi.R],
    ['־', Bidi.R], // maqaf
    ['ﬠ', Bidi.R], // Hebrew presentation form
    ['ب', Bidi.AL],
    ['ﻻ', Bidi.AL], // lam-alef ligature
    ['5', Bidi.EN],
    ['۵', Bidi.EN], // extended Arabic-Indic digit
    ['٣', Bidi.AN],
    ['+', Bidi.ES],
    ['-', Bidi.ES],
    ['$', Bidi.ET],
    ['%', Bidi.ET],
    ['₪', Bidi.ET],
    [',', Bidi.CS],
    ['/', Bidi.CS],
    ['\u05B8', Bidi.NSM], // qamats
    ['\u064E', Bidi.NSM], // fatha
    [' ', Bidi.WS],
    ['\t', Bidi.S],
    ['\n', Bidi.B],
    ['\u200B', Bidi.BN],
    ['(', Bidi.ON],
    ['"', Bidi.ON],
  ])('%j is class %i', (ch, cls) => expect(bidiClass(ch.codePointAt(0) as number)).toBe(cls));
});

// Levels of logical text, one digit per character.
describe('resolveLevels', () => {
  it.each([
    // [text, paragraph level, levels, what it shows]
    ['אב גד', 1, '11111', 'right-to-left letters and the space between them'],
    ['ab גד', 0, '00011', 'a neutral between two directions takes the paragraph direction'],
    ['גד, הו', 0, '111111', 'a neutral between two right-to-left letters is right to left (N1)'],
    ['א 12', 0, '1122', 'digits after a Hebrew letter are numbers read left to right'],
    ['a 12', 0, '0000', 'digits after a Latin letter are Latin (W7)'],
    ['a 12', 1, '2222', 'W7 holds in a right-to-left paragraph too'],
    ['א $12', 1, '11222', 'a currency sign before digits joins the number (W5)'],
    ['א 12%', 1, '11222', 'a percent sign after digits joins the number (W5)'],
    ['ب 12%', 1, '11221', 'after an Arabic letter the digits are Arabic numbers and the sign stays out (W2)'],
    ['א 1,250.00', 1, '1122222222', 'one separator between digits joins them (W4)'],
    ['א 1, 2', 1, '112112', 'a separator followed by a space does not'],
    ['١/٢', 1, '222', 'a common separator joins Arabic numbers'],
    ['١+٢', 1, '212', 'a plus sign does not'],
    ['בין -5', 1, '111112', 'a minus before a number in Hebrew text stays right to left'],
    ['(abc)', 1, '12221', 'brackets around Latin text in a right-to-left paragraph'],
    ['ש\u05B8לום', 1, '11111', 'a mark takes its letter level (W1)'],
  ] as const)('%j at level %i → %s (%s)', (text, para, levels, _why) => {
    expect(levelsOf(text, para)).toBe(levels);
  });
});

describe('reorder', () => {
  it.each([
    ['abcd', [0, 1, 1, 0], 'acbd'],
    ['abcde', [1, 1, 2, 2, 1], 'ecdba'],
    ['abc', [0, 0, 0], 'abc'],
  ])('%j at %j reads %j', (text, levels, out) => {
    expect(reorder(Array.from(text), levels).join('')).toBe(out);
  });

  it('undoes its own reordering when the levels travel with the characters', () => {
    const logical = Array.from('שלום Windows 11 ו-macOS 14, $120.');
    const levels = resolveLevels(classesOf(logical.join('')), 1);
    const tagged = logical.map((ch, i) => ({ ch, level: levels[i] }));
    const visual = reorder(tagged, levels);
    const back = reorder(
      visual,
      visual.map((t) => t.level),
    );
    expect(back.map((t) => t.ch).join('')).toBe(logical.join(''));
  });
});

describe('mirrored pairs', () => {
  it.each([
    ['(', ')'],
    [']', '['],
    ['{', '}'],
    ['<', '>'],
    ['«', '»'],
    ['‹', '›'],
    ['≤', '≥'],
    ['⟨', '⟩'],
    ['a', undefined],
    ['"', undefined],
  ])('%j mirrors to %j', (ch, partner) => expect(mirrorOf(ch)).toBe(partner));

  it.each([
    ['(a)', 2],
    ['(a) [b] {c}', 6],
    ['(a [b)', 1],
    [')a(', -2],
    ['(', -1],
    ['', 0],
  ])('brackets of %j balance to %i', (text, score) => expect(bracketBalance(Array.from(text))).toBe(score));
});
