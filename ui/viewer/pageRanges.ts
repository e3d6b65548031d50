// Page lists typed by people: "2-7, 9".
import type { LocalizedText } from '@/foundation/i18n';

export type PageRanges = { ok: true; pages: number[] } | { ok: false; error: LocalizedText };

// Page numbers and ranges read left to right inside Hebrew text.
const ltr = (text: string | number) => `\u2066${text}\u2069`;

const EMPTY: LocalizedText = { he: 'הקלידו את מספרי העמודים', en: 'Type the page numbers' };
const NOT_PAGES = (part: string): LocalizedText => ({
  he: `"${ltr(part)}" אינו מספר עמוד. כותבים כך: ${ltr('2-7, 9')}`,
  en: `"${part}" isn't a page number. Write them like this: 2-7, 9`,
});
const NO_PAGE_ZERO: LocalizedText = { he: 'העמודים מתחילים ב-1', en: 'Pages start at 1' };
const BACKWARDS = (from: number, to: number): LocalizedText => ({
  he: `הטווח ${ltr(`${from}-${to}`)} הפוך. התכוונתם ל-${ltr(`${to}-${from}`)}?`,
  en: `The range ${from}-${to} runs backwards. Did you mean ${to}-${from}?`,
});
const BEYOND = (page: number, count: number): LocalizedText =>
  count === 1
    ? { he: `אין עמוד ${ltr(page)}: במסמך יש עמוד אחד`, en: `There is no page ${page}: the document has one page` }
    : { he: `אין עמוד ${ltr(page)}: במסמך יש ${ltr(count)} עמודים`, en: `There is no page ${page}: the document has ${count} pages` };

/**
 * The pages named by `text` in a document of `count` pages, in order and each
 * once: single pages and ranges ("3-5", a hyphen or a dash), separated by
 * commas, spaces around anything allowed. Anything else names what is wrong.
 */
export function parsePageRanges(text: string, count: number): PageRanges {
  const parts = text
    .split(/[,،]/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (parts.length === 0) return { ok: false, error: EMPTY };
  const pages = new Set<number>();
  for (const part of parts) {
    const m = /^(\d+)(?:\s*[-–—]\s*(\d+))?$/.exec(part);
    if (!m) return { ok: false, error: NOT_PAGES(part) };
    const from = Number(m[1]);
    const to = m[2] === undefined ? from : Number(m[2]);
    if (from === 0 || to === 0) return { ok: false, error: NO_PAGE_ZERO };
    if (to < from) return { ok: false, error: BACKWARDS(from, to) };
    if (to > count) return { ok: false, error: BEYOND(to, count) };
    for (let p = from; p <= to; p++) pages.add(p);
  }
  return { ok: true, pages: [...pages].sort((a, b) => a - b) };
}
