// Annotations under stamps. Every viewer paints a page's annotations (form
// fields, free text, stamps, highlights) above its content, so a stamp burned
// into the content would disappear under an opaque field that it covered on
// screen. Each annotation a stamp overlaps is therefore drawn into the content
// first, from its own normal appearance, and taken out of the page's
// annotations and the form's field tree; the stamps are then drawn above it.
// Annotations no stamp touches stay as they were: fields stay fillable, links
// stay links.
import {
  PDFArray,
  PDFButton,
  PDFCheckBox,
  PDFDropdown,
  PDFOptionList,
  PDFRadioGroup,
  PDFTextField,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFRef,
  PDFStream,
  StandardFonts,
  concatTransformationMatrix,
  drawObject,
  popGraphicsState,
  pushGraphicsState,
  type PDFDocument,
  type PDFFont,
  type PDFObject,
} from '@cantoo/pdf-lib';
import type { Stamp } from './types';

/** A rectangle in a page's default user space: [left, bottom, right, top]. */
export type UserRect = [number, number, number, number];
/** A matrix [a b c d e f] as in PDF content streams. */
export type Matrix = [number, number, number, number, number, number];

interface ViewportLike {
  convertToPdfPoint(x: number, y: number): number[];
}

// Annotation flags (bit n is 1 << (n - 1)).
const HIDDEN = 1 << 1;
const NO_VIEW = 1 << 5;

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

function normalise([x0, y0, x1, y1]: readonly number[]): UserRect {
  return [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)];
}

export function overlaps(a: UserRect, b: UserRect): boolean {
  return Math.min(a[2], b[2]) > Math.max(a[0], b[0]) && Math.min(a[3], b[3]) > Math.max(a[1], b[1]);
}

/** The matrix that puts an appearance stream where a viewer draws it: its
 *  bounding box, transformed by its own matrix, stretched onto the
 *  annotation's rectangle. The stream's matrix itself is applied by the
 *  form XObject, so this is the part the content must add. Null when the
 *  appearance has no area. */
export function appearancePlacement(rect: UserRect, bbox: UserRect, matrix: Matrix = IDENTITY): Matrix | null {
  const [a, b, c, d, e, f] = matrix;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const [x, y] of [
    [bbox[0], bbox[1]],
    [bbox[2], bbox[1]],
    [bbox[0], bbox[3]],
    [bbox[2], bbox[3]],
  ]) {
    xs.push(a * x + c * y + e);
    ys.push(b * x + d * y + f);
  }
  const [bx0, by0, bx1, by1] = [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  if (bx1 - bx0 <= 0 || by1 - by0 <= 0 || rect[2] - rect[0] <= 0 || rect[3] - rect[1] <= 0) return null;
  const sx = (rect[2] - rect[0]) / (bx1 - bx0);
  const sy = (rect[3] - rect[1]) / (by1 - by0);
  return [sx, 0, 0, sy, rect[0] - bx0 * sx, rect[1] - by0 * sy];
}

/** Where each stamp lies in its page's user space, by 0-based page index. */
function stampAreas(
  viewports: ReadonlyMap<number, ViewportLike>,
  stamps: readonly Pick<Stamp, 'page' | 'x' | 'y' | 'width' | 'height'>[],
) {
  const areas = new Map<number, UserRect[]>();
  for (const stamp of stamps) {
    const viewport = viewports.get(stamp.page)!;
    const corners = [
      viewport.convertToPdfPoint(stamp.x, stamp.y),
      viewport.convertToPdfPoint(stamp.x + stamp.width, stamp.y),
      viewport.convertToPdfPoint(stamp.x, stamp.y + stamp.height),
      viewport.convertToPdfPoint(stamp.x + stamp.width, stamp.y + stamp.height),
    ];
    const xs = corners.map((p) => p[0]);
    const ys = corners.map((p) => p[1]);
    const list = areas.get(stamp.page - 1) ?? [];
    list.push([Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)]);
    areas.set(stamp.page - 1, list);
  }
  return areas;
}

function numbers(value: PDFObject | undefined, doc: PDFDocument): number[] | null {
  const array = value ? doc.context.lookup(value) : undefined;
  if (!(array instanceof PDFArray)) return null;
  const out: number[] = [];
  for (let i = 0; i < array.size(); i++) {
    const n = array.lookup(i);
    if (!(n instanceof PDFNumber)) return null;
    out.push(n.asNumber());
  }
  return out;
}

/** The normal appearance a viewer shows for the annotation's current state. */
function normalAppearance(annot: PDFDict): { ref: PDFRef; stream: PDFStream } | null {
  const ap = annot.lookupMaybe(PDFName.of('AP'), PDFDict);
  if (!ap) return null;
  let n: PDFObject | undefined = ap.get(PDFName.of('N'));
  const states = n ? annot.context.lookup(n) : undefined;
  if (states instanceof PDFDict && !(states instanceof PDFStream)) {
    const state = annot.lookupMaybe(PDFName.of('AS'), PDFName);
    n = state ? states.get(state) : undefined;
  }
  if (!(n instanceof PDFRef)) return null;
  const stream = annot.context.lookup(n);
  return stream instanceof PDFStream ? { ref: n, stream } : null;
}

function removeFromArray(array: PDFArray | undefined, target: PDFRef | PDFDict): boolean {
  if (!array) return false;
  let removed = false;
  for (let i = array.size() - 1; i >= 0; i--) {
    const item = array.get(i);
    if (item === target || (item instanceof PDFRef && array.lookup(i) === target)) {
      array.remove(i);
      removed = true;
    }
  }
  return removed;
}

/** Takes a widget out of the field tree; a field left without widgets goes
 *  too, up to the form's top-level list. */
function removeFromFieldTree(doc: PDFDocument, node: PDFDict) {
  const acroForm = doc.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
  if (!acroForm) return;
  removeFromArray(acroForm.lookupMaybe(PDFName.of('CO'), PDFArray), node);
  const parent = node.lookupMaybe(PDFName.of('Parent'), PDFDict);
  if (!parent) {
    removeFromArray(acroForm.lookupMaybe(PDFName.of('Fields'), PDFArray), node);
    return;
  }
  const kids = parent.lookupMaybe(PDFName.of('Kids'), PDFArray);
  removeFromArray(kids, node);
  if (!kids || kids.size() === 0) removeFromFieldTree(doc, parent);
}

/** A widget that shows a value but carries no appearance gets one made,
 *  as a viewer would make it, so that the value can be drawn. False when
 *  none could be made (a value the standard font cannot write, say). */
function makeWidgetAppearance(doc: PDFDocument, widget: PDFDict, font: () => PDFFont): boolean {
  if (!doc.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict)) return false;
  try {
    for (const field of doc.getForm().getFields()) {
      if (!field.acroField.getWidgets().some((w) => w.dict === widget)) continue;
      // Check boxes and radio buttons draw their own marks; the rest write
      // their value in a font.
      if (field instanceof PDFCheckBox || field instanceof PDFRadioGroup) field.updateAppearances();
      else if (
        field instanceof PDFTextField ||
        field instanceof PDFDropdown ||
        field instanceof PDFOptionList ||
        field instanceof PDFButton
      )
        field.updateAppearances(font());
      else return false;
      return normalAppearance(widget) !== null;
    }
  } catch {
    // Left as it was: the viewer then shows the field as before.
  }
  return false;
}

/** For a signature field's widget, whether the field is signed; null for
 *  any other annotation. */
function signatureState(annot: PDFDict): 'signed' | 'empty' | null {
  let field: PDFDict | undefined = annot;
  while (field) {
    const type = field.lookupMaybe(PDFName.of('FT'), PDFName);
    if (type) {
      if (type !== PDFName.of('Sig')) return null;
      return field.get(PDFName.of('V')) !== undefined ? 'signed' : 'empty';
    }
    field = field.lookupMaybe(PDFName.of('Parent'), PDFDict);
  }
  return null;
}

const centreIn = (area: UserRect, rect: UserRect) => {
  const x = (area[0] + area[2]) / 2;
  const y = (area[1] + area[3]) / 2;
  return x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3];
};

/** Draws every annotation a stamp overlaps into its page's content (beneath
 *  whatever is drawn after) and removes it from the page and the form. Runs
 *  on the pdf-lib document before the stamps are drawn. */
export function flattenAnnotationsUnderStamps(
  doc: PDFDocument,
  viewports: ReadonlyMap<number, ViewportLike>,
  stamps: readonly Pick<Stamp, 'page' | 'x' | 'y' | 'width' | 'height'>[],
): void {
  const areas = stampAreas(viewports, stamps);
  const pages = doc.getPages();
  let helvetica: PDFFont | null = null;
  const font = () => (helvetica ??= doc.embedStandardFont(StandardFonts.Helvetica));

  for (const [index, rects] of areas) {
    const page = pages[index];
    const annots = page?.node.Annots();
    if (!page || !annots) continue;
    const flattened = new Set<PDFDict>();
    for (let i = 0; i < annots.size(); i++) {
      const annot = annots.lookup(i);
      if (!(annot instanceof PDFDict)) continue;
      const subtype = annot.lookupMaybe(PDFName.of('Subtype'), PDFName);
      // Links are areas, not paint; popups show only while opened.
      if (subtype === PDFName.of('Link') || subtype === PDFName.of('Popup')) continue;
      const flags = annot.lookupMaybe(PDFName.of('F'), PDFNumber)?.asNumber() ?? 0;
      if (flags & (HIDDEN | NO_VIEW)) continue;
      const rectNumbers = numbers(annot.get(PDFName.of('Rect')), doc);
      if (!rectNumbers || rectNumbers.length !== 4) continue;
      const rect = normalise(rectNumbers);
      if (!rects.some((area) => overlaps(area, rect))) continue;
      const signature = subtype === PDFName.of('Widget') ? signatureState(annot) : null;
      // A digital signature stays where it is: removing it would strip the
      // signature from the document.
      if (signature === 'signed') continue;

      let appearance = normalAppearance(annot);
      if (!appearance && subtype === PDFName.of('Widget') && !signature && makeWidgetAppearance(doc, annot, font)) {
        appearance = normalAppearance(annot);
      }
      if (!appearance) {
        // An empty signature field with a picture placed in it has been
        // signed by hand: it must not go on asking for a signature.
        if (signature === 'empty' && rects.some((area) => centreIn(area, rect))) flattened.add(annot);
        // Otherwise nothing is painted that could hide a stamp: leave it.
        continue;
      }
      const bbox = numbers(appearance.stream.dict.get(PDFName.of('BBox')), doc);
      const matrix = numbers(appearance.stream.dict.get(PDFName.of('Matrix')), doc);
      if (!bbox || bbox.length !== 4) continue;
      const placement = appearancePlacement(
        rect,
        normalise(bbox),
        matrix && matrix.length === 6 ? (matrix as Matrix) : IDENTITY,
      );
      if (placement) {
        // Some writers leave out the stream's XObject type; drawn with Do, it
        // must say what it is.
        appearance.stream.dict.set(PDFName.of('Type'), PDFName.of('XObject'));
        appearance.stream.dict.set(PDFName.of('Subtype'), PDFName.of('Form'));
        const name = page.node.newXObject('Annot', appearance.ref);
        page.pushOperators(
          pushGraphicsState(),
          concatTransformationMatrix(...placement),
          drawObject(name),
          popGraphicsState(),
        );
      }
      flattened.add(annot);
    }
    if (flattened.size === 0) continue;

    for (let i = annots.size() - 1; i >= 0; i--) {
      const annot = annots.lookup(i);
      if (!(annot instanceof PDFDict)) continue;
      const popupOf = annot.lookupMaybe(PDFName.of('Parent'), PDFDict);
      const isPopup = annot.lookupMaybe(PDFName.of('Subtype'), PDFName) === PDFName.of('Popup');
      if (flattened.has(annot) || (isPopup && popupOf && flattened.has(popupOf))) annots.remove(i);
    }
    for (const annot of flattened) {
      if (annot.lookupMaybe(PDFName.of('Subtype'), PDFName) === PDFName.of('Widget')) removeFromFieldTree(doc, annot);
    }
  }
}
