// Names offered for saved copies and exports, built from the document's
// display name in the interface language of the moment.
import { safeFileName, stripPdfExtension } from '@/foundation/helpers';
import type { Lang, LocalizedText } from '@/foundation/i18n';

const SIGNED: LocalizedText = { he: 'חתום', en: 'signed' };
const PAGE: LocalizedText = { he: 'עמוד', en: 'page' };
const IMAGES: LocalizedText = { he: 'תמונות', en: 'images' };

// File names are cut to this many characters before the extension.
const MAX_NAME = 120;

export type ImageExtension = '.png' | '.jpg';

export function copyName(docName: string): string {
  return safeFileName(stripPdfExtension(docName), '.pdf');
}

export function signedName(docName: string, lang: Lang): string {
  return safeFileName(`${stripPdfExtension(docName)} - ${SIGNED[lang]}`, '.pdf');
}

export function pageImageName(docName: string, lang: Lang, page: number, ext: ImageExtension): string {
  return safeFileName(`${stripPdfExtension(docName)} - ${PAGE[lang]} ${page}`, ext);
}

export function archiveName(docName: string, lang: Lang): string {
  return safeFileName(`${stripPdfExtension(docName)} - ${IMAGES[lang]}`, '.zip');
}

export function textName(docName: string): string {
  return safeFileName(stripPdfExtension(docName), '.txt');
}

/** One page's name inside the archive, its number padded to the page
 *  count's digits. A long base is shortened, not the page suffix, so the
 *  length cut can never give two entries the same name. */
export function entryName(docName: string, lang: Lang, page: number, pageCount: number, ext: ImageExtension): string {
  const suffix = ` - ${PAGE[lang]} ${String(page).padStart(String(pageCount).length, '0')}`;
  const base = safeFileName(stripPdfExtension(docName), '');
  const room = MAX_NAME - suffix.length;
  let cut = base.length > room ? base.slice(0, room) : base;
  // Never leave half of a surrogate pair at the end.
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  return safeFileName(cut.trimEnd() + suffix, ext);
}
