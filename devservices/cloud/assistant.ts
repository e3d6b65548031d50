// The reference assistant: answers deterministically from the document's own
// text. Blanks are runs of underscores; the words before a blank on its line
// are its label. Date labels get today's date, name labels the asking
// account's name, and anything else is reported as missing.
import type { TextLine } from './pdf';

/** Shares of a run's width taken by its characters from `start` to `end`. */
export type RunShare = (text: string, start: number, end: number) => [number, number];

const byCharacters: RunShare = (text, start, end) => [start / (text.length || 1), end / (text.length || 1)];

export interface Fill {
  slot: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
  label: string;
  text: string;
  size: number;
  align: 'left' | 'right' | 'center';
}

const BLANK = /_{3,}/;
const DATE_LABEL = /date|תאריך/i;
const NAME_LABEL = /name|שם/i;
const FILL_QUESTION = /fill|blank|complete|מלא|מילוי|השלמ/i;

const round = (v: number) => Math.round(v * 100) / 100;

export function today(now = new Date()): string {
  const dd = String(now.getDate()).padStart(2, '0');
  const mm = String(now.getMonth() + 1).padStart(2, '0');
  return `${dd}/${mm}/${now.getFullYear()}`;
}

/** Every blank of the document with its label and proposed value ('' when unknown). */
export function findBlanks(lines: TextLine[], accountName: string, now = new Date(), share: RunShare = byCharacters): Fill[] {
  const fills: Fill[] = [];
  for (const line of lines) {
    let before = '';
    for (const item of line.items) {
      const match = BLANK.exec(item.text);
      if (!match) {
        before += (before ? ' ' : '') + item.text;
        continue;
      }
      // The blank's share of the item's width.
      const [from, to] = share(item.text, match.index, match.index + match[0].length);
      const start = item.x + item.width * from;
      const width = item.width * (to - from);
      const head = (before + ' ' + item.text.slice(0, match.index)).replace(/[\s:]+$/, '').trim();
      const label = `${head || 'Blank'} [___]`;
      const text = DATE_LABEL.test(head) ? today(now) : NAME_LABEL.test(head) ? accountName : '';
      fills.push({
        slot: `p${line.page}-${fills.length + 1}`,
        page: line.page,
        x: round(start),
        y: round(item.y - 2),
        width: round(width),
        height: round(item.height + 4),
        label,
        text,
        size: round(Math.min(12, item.height)),
        align: 'left',
      });
      before = '';
    }
  }
  return fills;
}

export interface Reply {
  answer: string;
  fills: Fill[];
  missing: string[];
}

export function isFillQuestion(question: string): boolean {
  return FILL_QUESTION.test(question);
}

export function answer(
  question: string,
  title: string,
  lines: TextLine[],
  accountName: string,
  now = new Date(),
  share?: RunShare,
): Reply {
  if (isFillQuestion(question)) {
    const wantsDateOnly = DATE_LABEL.test(question) && !/blank|details|פרטים|חסר/i.test(question);
    const blanks = findBlanks(lines, accountName, now, share).filter((f) => !wantsDateOnly || DATE_LABEL.test(f.label));
    const fills = blanks.filter((f) => f.text);
    const missing = blanks.filter((f) => !f.text).map((f) => f.label.replace(' [___]', ''));
    const answerText = fills.length
      ? `Found ${blanks.length} blank(s); proposing values for ${fills.length}.`
      : blanks.length
        ? 'No value is known for the blanks of this document.'
        : 'This document has no blanks to fill.';
    return { answer: answerText, fills, missing };
  }
  const pages = lines.length ? lines[lines.length - 1].page : 0;
  const text = lines.map((l) => l.text).join(' ');
  if (/date|amount|sum|תאריך|סכום/i.test(question)) {
    const dates = text.match(/\b\d{1,2}[./]\d{1,2}[./]\d{2,4}\b/g) ?? [];
    const amounts = text.match(/(?:[$€₪]\s?\d[\d,.]*|\d[\d,.]*\s?(?:USD|EUR|ILS|₪))/g) ?? [];
    return {
      answer: `Dates: ${dates.join(', ') || 'none'}. Amounts: ${amounts.join(', ') || 'none'}.`,
      fills: [],
      missing: [],
    };
  }
  const opening = lines.slice(0, 3).map((l) => l.text).join(' ');
  return { answer: `"${title}" has ${pages} page(s). It begins: ${opening}`, fills: [], missing: [] };
}
