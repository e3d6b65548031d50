// Rules of the signing panel that do not depend on its drawing.
import type { ArmedItem, Stamp } from '@/document/types';
import { formatDate, textDirection, type Lang, type LocalizedText } from '@/foundation/i18n';
import type { SavedSignature } from './SignatureLibrary';

/** "{n} placed on {p} pages", p counting distinct pages. */
export function placedSummary(stamps: readonly Pick<Stamp, 'page'>[]): LocalizedText {
  const n = stamps.length;
  if (n === 0) return { he: 'עוד לא הוספתם חתימה', en: 'Nothing placed yet' };
  const p = new Set(stamps.map((s) => s.page)).size;
  return { he: `${n} פריטים ב-${p} עמודים`, en: `${n} placed on ${p} ${p === 1 ? 'page' : 'pages'}` };
}

export function savedSignatureItem(record: SavedSignature): ArmedItem {
  return { kind: record.kind, image: record.image, ratio: record.ratio, label: record.name };
}

/** Same image and same asset (both absent for this computer's signatures). */
export function isSameArmed(armed: ArmedItem | null, item: ArmedItem): boolean {
  return !!armed && armed.image === item.image && armed.assetId === item.assetId;
}

/** A tile press arms its item, or disarms it when it is the one armed. */
export function toggleArmed(armed: ArmedItem | null, item: ArmedItem): ArmedItem | null {
  return isSameArmed(armed, item) ? null : item;
}

export function textBoxItem(lang: Lang): ArmedItem {
  return { kind: 'textbox', image: '', ratio: 0, label: TEXT_BOX_LABEL[lang], dir: textDirection(lang) };
}

export function todayDateItem(lang: Lang, now = new Date()): ArmedItem {
  const text = formatDate(now, lang);
  return { kind: 'textbox', image: '', ratio: 0, label: text, text, dir: textDirection(lang) };
}

export const TEXT_BOX_LABEL: LocalizedText = { he: 'תיבת טקסט', en: 'Text box' };
