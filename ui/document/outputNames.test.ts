import { describe, expect, it } from 'vitest';
import { archiveName, copyName, entryName, pageImageName, signedName, textName } from './outputNames';

describe('output names', () => {
  it.each([
    ['en', 'contract - signed.pdf', 'contract - page 1.jpg', 'contract - images.zip'],
    ['he', 'contract - חתום.pdf', 'contract - עמוד 1.jpg', 'contract - תמונות.zip'],
  ] as const)('in %s', (lang, signed, page, archive) => {
    expect(signedName('contract.pdf', lang)).toBe(signed);
    expect(pageImageName('contract.PDF', lang, 1, '.jpg')).toBe(page);
    expect(archiveName('contract.pdf', lang)).toBe(archive);
    expect(copyName('contract.pdf')).toBe('contract.pdf');
    expect(textName('contract.pdf')).toBe('contract.txt');
  });

  it.each([
    [1, 1, 'contract - page 1.png'],
    [3, 12, 'contract - page 03.png'],
    [12, 12, 'contract - page 12.png'],
    [1, 120, 'contract - page 001.png'],
    [120, 120, 'contract - page 120.png'],
  ])('archive entry %i of %i', (page, count, name) => {
    expect(entryName('contract.pdf', 'en', page, count, '.png')).toBe(name);
  });

  it('pads Hebrew entries the same way', () => {
    expect(entryName('חוזה.pdf', 'he', 7, 120, '.jpg')).toBe('חוזה - עמוד 007.jpg');
  });

  it('cleans unsafe characters and falls back to "document"', () => {
    expect(signedName('  a:b*c  .pdf', 'en')).toBe('a b c - signed.pdf');
    expect(entryName('.pdf', 'en', 2, 9, '.png')).toBe('document - page 2.png');
  });

  it('keeps entries of a very long name distinct and within 120 characters', () => {
    const long = `${'ש'.repeat(150)}.pdf`;
    const names = Array.from({ length: 120 }, (_, i) => entryName(long, 'he', i + 1, 120, '.png'));
    expect(new Set(names).size).toBe(120);
    for (const name of names) expect(name.length).toBeLessThanOrEqual(120 + '.png'.length);
    expect(names[119].endsWith(' - עמוד 120.png')).toBe(true);
  });

  it('never splits a character outside the basic plane when cutting', () => {
    const name = entryName(`${'😀'.repeat(80)}.pdf`, 'en', 1, 1, '.png');
    expect(name).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/u);
    expect(name.endsWith(' - page 1.png')).toBe(true);
  });
});
