// Drawing image stamps into a PDF with pdf-lib. Stamps are in page units
// (points of the page as displayed: rotation applied, origin top-left); the
// PDF.js viewport of the same page converts them into the page's own user
// space, so rotated pages, offset crop boxes and UserUnit all come out right.
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFName,
  PDFNumber,
  degrees,
  drawImage,
  type PDFImage,
  type PDFOperator,
  type PDFPage,
  type PDFRef,
} from '@cantoo/pdf-lib';
import { dataUrlToBytes } from '@/foundation/helpers';
import { openForUpdate, readOriginalTail, writeAppendedUpdate } from './appendedUpdate';
import { flattenAnnotationsUnderStamps } from './flatten';
import { pageViewports } from './pageGeometry';
import type { Stamp } from './types';

export const PRODUCER = 'Quillo';

interface ViewportLike {
  rotation: number;
  convertToPdfPoint(x: number, y: number): number[];
}

/** The parts of the parsed PDF.js document burning reads. */
export interface ParsedPages {
  numPages?: number;
  getPage(pageNumber: number): Promise<{ getViewport(options: { scale: number }): ViewportLike }>;
  getPermissions?(): Promise<Set<number> | null>;
}

export type ImageStamp = Pick<Stamp, 'page' | 'x' | 'y' | 'width' | 'height' | 'image'>;

/** A copy of an original being changed through pdf-lib. `write` yields the
 *  copy's bytes: the original followed by an appended update when its
 *  cross-references allow one, otherwise a whole new file. */
export interface CopyInProgress {
  doc: PDFDocument;
  write(): Promise<Uint8Array>;
}

/** Opens `bytes` for a changed copy. `note` receives a line for the log when
 *  the copy has to be written whole. */
export async function openCopy(
  bytes: Uint8Array,
  pdf: ParsedPages,
  password?: string,
  note?: (message: string) => void,
): Promise<CopyInProgress> {
  const tail = readOriginalTail(bytes);
  if (tail) {
    const doc = await openForUpdate(bytes, tail, password);
    return {
      doc,
      async write() {
        try {
          return await writeAppendedUpdate(doc, bytes, tail);
        } catch (error) {
          note?.(`save: writing the copy whole, an update could not be appended: ${String(error)}`);
          return writeWhole(doc, pdf, password ?? '');
        }
      },
    };
  }
  note?.('save: the cross-references of the original are damaged; writing the copy whole');
  const doc = await PDFDocument.load(bytes, { password: password ?? '', updateMetadata: false });
  return { doc, write: () => writeWhole(doc, pdf, password ?? '') };
}

/** Draws the stamps, in list order, into a copy of `bytes` and yields the new file. */
export async function burnStamps(
  bytes: Uint8Array,
  pdf: ParsedPages,
  stamps: readonly ImageStamp[],
  password?: string,
  note?: (message: string) => void,
): Promise<Uint8Array> {
  const copy = await openCopy(bytes, pdf, password, note);
  const { doc } = copy;

  const pages = doc.getPages();
  for (const stamp of stamps) if (!pages[stamp.page - 1]) throw new Error(`page ${stamp.page} does not exist`);
  // Every stamped page's geometry in one pass over the pages parsed for
  // writing. Where PDF.js counts other pages (it rebuilt a damaged page
  // tree), its own pages are asked, as the screen showed them.
  const viewports =
    pdf.numPages === undefined || pdf.numPages === pages.length
      ? pageViewports(pages, new Set(stamps.map((s) => s.page)))
      : await stampedViewports(pdf, stamps);
  // What the stamps cover on screen must not end up above them in the file.
  flattenAnnotationsUnderStamps(doc, viewports, stamps);

  const images = new Map<string, PDFImage>();
  // Each page's stamps go into one content stream of their own; pages whose
  // stamps are the same share it, so a signature on every page of a long
  // document adds one small stream, not one per page.
  const drawn = new Map<PDFPage, { keys: string[]; operators: PDFOperator[] }>();
  // The same picture at the same place is drawn by the same operators: a
  // signature on every page is worked out once.
  const drawings = new Map<string, PDFOperator[]>();
  for (const stamp of stamps) {
    const target = pages[stamp.page - 1];
    const viewport = viewports.get(stamp.page)!;

    let image = images.get(stamp.image);
    if (!image) {
      const data = dataUrlToBytes(stamp.image);
      image = stamp.image.startsWith('data:image/jpeg') ? await doc.embedJpg(data) : await doc.embedPng(data);
      images.set(stamp.image, image);
    }

    const bottom = stamp.y + stamp.height;
    const [ox, oy] = viewport.convertToPdfPoint(stamp.x, bottom);
    // Sizes go through the viewport too: a page with a UserUnit has fewer
    // user-space units than displayed points.
    const [rx, ry] = viewport.convertToPdfPoint(stamp.x + stamp.width, bottom);
    const [tx, ty] = viewport.convertToPdfPoint(stamp.x, stamp.y);
    const rotation = ((viewport.rotation % 360) + 360) % 360;
    const width = Math.hypot(rx - ox, ry - oy);
    const height = Math.hypot(tx - ox, ty - oy);
    const name = imageName(target, image);
    const key = `${name.asString()} ${ox} ${oy} ${width} ${height} ${rotation}`;
    let operators = drawings.get(key);
    if (!operators) {
      operators = drawImage(name, {
        x: ox,
        y: oy,
        width,
        height,
        rotate: degrees(rotation),
        xSkew: degrees(0),
        ySkew: degrees(0),
      });
      drawings.set(key, operators);
    }
    const page = drawn.get(target) ?? { keys: [], operators: [] };
    drawn.set(target, page);
    page.keys.push(key);
    page.operators.push(...operators);
  }
  const shared = new Map<string, PDFRef>();
  for (const [page, { keys, operators }] of drawn) {
    const key = keys.join('\n');
    let ref = shared.get(key);
    if (!ref) {
      ref = doc.context.register(doc.context.contentStream(operators));
      shared.set(key, ref);
    }
    page.node.addContentStream(ref);
  }

  doc.setModificationDate(new Date());
  doc.setProducer(PRODUCER);
  // Last, once nothing more is drawn: pdf-lib expects these entries present.
  for (const page of drawn.keys()) dropEmptyEntries(page);
  return copy.write();
}

// Pages asked of PDF.js at once: a stamp on every page of a long document
// then waits for its viewports in a few round trips, not one per page.
const VIEWPORT_GROUP = 32;

/** The viewport at scale 1 of every stamped page. */
async function stampedViewports(pdf: ParsedPages, stamps: readonly ImageStamp[]): Promise<Map<number, ViewportLike>> {
  const numbers = [...new Set(stamps.map((s) => s.page))];
  const viewports = new Map<number, ViewportLike>();
  for (let i = 0; i < numbers.length; i += VIEWPORT_GROUP) {
    await Promise.all(
      numbers.slice(i, i + VIEWPORT_GROUP).map(async (n) => {
        viewports.set(n, (await pdf.getPage(n)).getViewport({ scale: 1 }));
      }),
    );
  }
  return viewports;
}

/** The page's resource name for `image`: the same on every page (so their
 *  drawing can be shared) unless the page already uses it for something else. */
function imageName(page: PDFPage, image: PDFImage): PDFName {
  const { XObject } = page.node.normalizedEntries();
  const name = PDFName.of(`QuilloImage${image.ref.objectNumber}`);
  const present = XObject.get(name);
  if (present && present !== image.ref) return page.node.newXObject('Image', image.ref);
  if (!present) XObject.set(name, image.ref);
  return name;
}

/** pdf-lib adds empty annotation, font and graphics-state entries to every
 *  page it draws on; they mean nothing and would only grow the copy. */
function dropEmptyEntries(page: PDFPage) {
  const { node } = page;
  const annots = node.lookup(PDFName.Annots);
  if (annots instanceof PDFArray && annots.size() === 0) node.delete(PDFName.Annots);
  const resources = node.lookup(PDFName.Resources);
  if (!(resources instanceof PDFDict)) return;
  for (const key of [PDFName.Font, PDFName.ExtGState]) {
    const entry = resources.lookup(key);
    if (entry instanceof PDFDict && entry.keys().length === 0) resources.delete(key);
  }
}

/** The whole document as a new file. pdf-lib writes a password-opened file
 *  decrypted; a protected original must not turn into an open copy. */
async function writeWhole(doc: PDFDocument, pdf: ParsedPages, password: string): Promise<Uint8Array> {
  const protection = doc.context.isDecrypted ? await readProtection(doc, pdf, password) : null;
  if (protection) doc.encrypt(protection);
  const [major, minor] = doc.context.header.getVersionString().split('.').map(Number);
  return doc.save({ rewrite: true, useObjectStreams: major > 1 || minor >= 5 });
}

type Permissions = NonNullable<Parameters<PDFDocument['encrypt']>[0]['permissions']>;

interface Protection {
  userPassword: string;
  ownerPassword: string;
  permissions: Permissions;
}

// Permission bits of the encryption dictionary's /P (bit n is 1 << (n - 1)).
const PRINT = 1 << 2;
const MODIFY = 1 << 3;
const COPY = 1 << 4;
const ANNOTATE = 1 << 5;
const FILL_FORMS = 1 << 8;
const ACCESSIBILITY = 1 << 9;
const ASSEMBLE = 1 << 10;
const PRINT_HIGH = 1 << 11;

/** What the original's /P allowed, in pdf-lib's terms. Revision 2 handlers
 *  know only the first four bits; their printing is full quality and the
 *  later bits follow the ones they refine. */
export function permissionsFromP(p: number, revision: number): Permissions {
  const has = (bit: number) => (p & bit) !== 0;
  if (revision <= 2) {
    return {
      printing: has(PRINT) ? 'highResolution' : false,
      modifying: has(MODIFY),
      copying: has(COPY),
      annotating: has(ANNOTATE),
      fillingForms: has(ANNOTATE),
      contentAccessibility: has(COPY),
      documentAssembly: has(MODIFY),
    };
  }
  return {
    printing: has(PRINT) ? (has(PRINT_HIGH) ? 'highResolution' : 'lowResolution') : false,
    modifying: has(MODIFY),
    copying: has(COPY),
    annotating: has(ANNOTATE),
    fillingForms: has(FILL_FORMS),
    contentAccessibility: has(ACCESSIBILITY),
    documentAssembly: has(ASSEMBLE),
  };
}

const ALL_ALLOWED: Permissions = permissionsFromP(-1, 3);

/** The protection to put back on the copy of an encrypted original: the same
 *  user password (empty for owner-only files, which thus stay openable but
 *  restricted) and the original's permissions. The original owner password is
 *  unknown, so the copy gets a random one nobody holds: the restrictions then
 *  bind every reader, as they did on the original. */
async function readProtection(doc: PDFDocument, pdf: ParsedPages, password: string): Promise<Protection> {
  let permissions: Permissions | null = null;
  // The parser drops the trailer's /Encrypt after decrypting; the dictionary
  // itself stays behind as an unreferenced object, which is removed here.
  for (const [ref, object] of doc.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFDict)) continue;
    if (object.get(PDFName.of('Filter'))?.toString() !== '/Standard') continue;
    const p = object.lookupMaybe(PDFName.of('P'), PDFNumber);
    if (!p) continue;
    const r = object.lookupMaybe(PDFName.of('R'), PDFNumber);
    permissions = permissionsFromP(p.asNumber(), r?.asNumber() ?? 3);
    doc.context.delete(ref);
  }
  if (!permissions && pdf.getPermissions) {
    const flags = await pdf.getPermissions().catch(() => null);
    if (flags) permissions = permissionsFromP([...flags].reduce((sum, bit) => sum | bit, 0), 3);
  }
  const random = new Uint8Array(24);
  crypto.getRandomValues(random);
  return {
    userPassword: password,
    ownerPassword: Array.from(random, (b) => b.toString(16).padStart(2, '0')).join(''),
    // Nothing readable about the original's restrictions: allow what a
    // reader of an unrestricted file may do, but keep the password.
    permissions: permissions ?? ALL_ALLOWED,
  };
}
