// The document's unsigned signature fields, per page, in page units: the
// places a signature is invited. Read once per document and page, on demand.
import { useEffect, useState } from 'react';
import { DocumentStore } from '@/document/DocumentStore';
import { signedSignatureWidgets } from '@/document/signedFields';
import { useStore } from '@/foundation/store';
import type { Rect } from './placement';

// Annotation flags that keep a field off the screen: Hidden, NoView.
const NOT_SHOWN = (1 << 1) | (1 << 5);

interface ViewportLike {
  convertToViewportPoint(x: number, y: number): number[];
}

/** What PDF.js's `getAnnotations` tells of a widget. */
export interface AnnotationData {
  id: string;
  subtype?: string;
  fieldType?: string;
  rect?: number[];
  annotationFlags?: number;
}

/** Signature fields shown on the page and not signed, as page-unit
 *  rectangles of the page as displayed. */
export function unsignedFieldRects(
  annotations: readonly AnnotationData[],
  signed: ReadonlySet<string>,
  viewport: ViewportLike,
): Rect[] {
  const rects: Rect[] = [];
  for (const a of annotations) {
    if (a.subtype !== 'Widget' || a.fieldType !== 'Sig' || !a.rect || a.rect.length !== 4) continue;
    if ((a.annotationFlags ?? 0) & NOT_SHOWN || signed.has(a.id)) continue;
    const [x0, y0] = viewport.convertToViewportPoint(a.rect[0], a.rect[1]);
    const [x1, y1] = viewport.convertToViewportPoint(a.rect[2], a.rect[3]);
    const rect = { x: Math.min(x0, x1), y: Math.min(y0, y1), width: Math.abs(x1 - x0), height: Math.abs(y1 - y0) };
    if (rect.width > 0 && rect.height > 0) rects.push(rect);
  }
  return rects;
}

type Pdf = NonNullable<ReturnType<typeof DocumentStore.get>['pdf']>;

const signedCache = new WeakMap<Uint8Array, Promise<Set<string> | null>>();
const fieldCache = new WeakMap<Pdf, Map<number, Promise<Rect[]>>>();

async function loadFields(pdf: Pdf, page: number, bytes: Uint8Array, password?: string): Promise<Rect[]> {
  let signed = signedCache.get(bytes);
  if (!signed) {
    signed = signedSignatureWidgets(bytes, password);
    signedCache.set(bytes, signed);
  }
  const pdfPage = await pdf.getPage(page);
  const annotations = (await pdfPage.getAnnotations({ intent: 'display' })) as AnnotationData[];
  const known = await signed;
  // A file whose signatures cannot be told apart offers no field at all:
  // a signed one must never be a target.
  if (!known) return [];
  return unsignedFieldRects(annotations, known, pdfPage.getViewport({ scale: 1 }));
}

/** The unsigned signature fields of `page`, read while `active`. */
export function useSignatureFields(page: number, active: boolean): Rect[] {
  const pdf = useStore(DocumentStore, (s) => s.pdf);
  const [fields, setFields] = useState<{ pdf: Pdf; rects: Rect[] } | null>(null);

  useEffect(() => {
    if (!active || !pdf) return;
    const { file, password } = DocumentStore.get();
    if (!file) return;
    let cancelled = false;
    let pages = fieldCache.get(pdf);
    if (!pages) fieldCache.set(pdf, (pages = new Map()));
    let pending = pages.get(page);
    if (!pending) {
      pending = loadFields(pdf, page, file.bytes, password);
      pages.set(page, pending);
    }
    pending.then(
      (rects) => {
        if (!cancelled) setFields({ pdf, rects });
      },
      (error) => {
        pages.delete(page);
        if (!cancelled) console.warn(`signature fields of page ${page}:`, error);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [pdf, page, active]);

  return active && fields && fields.pdf === pdf ? fields.rects : NONE;
}

const NONE: Rect[] = [];
