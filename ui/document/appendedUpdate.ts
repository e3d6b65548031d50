// Writing a changed pdf-lib document as an update appended to the original
// file: the original's bytes stay as they are (so a digital signature over
// them stays valid) and only new and changed objects follow, with a
// cross-reference section of the original's kind pointing back to the
// original's. An encrypted original's new objects are encrypted with its own
// file key, so the copy keeps exactly the original's passwords and
// permissions.
//
// Use: `openForUpdate`, change the document through pdf-lib (draw, flatten,
// remove annotations…), then `writeAppendedUpdate`. `readOriginalTail` tells
// whether the original's cross-references can be appended to at all.
import {
  ParseSpeeds,
  PDFArray,
  PDFContext,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFObjectParser,
  PDFParser,
  PDFRawStream,
  PDFRef,
  PDFStream,
  PDFString,
  PDFXRefStreamParser,
  decodePDFRawStream,
  type PDFObject,
} from '@cantoo/pdf-lib';

// ---------------------------------------------------------------------------
// The original's file key. pdf-lib derives it while loading with a password
// but keeps it inside its parser; the parser factory is wrapped once so the
// key's cipher factory is remembered against the document it decrypted.

interface Cipher {
  encrypt(data: Uint8Array, iv?: Uint8Array): Uint8Array;
}
interface CipherTransform {
  StringCipherConstructor: () => Cipher;
  StreamCipherConstructor: () => Cipher;
  encryptString(s: string): string;
}
interface CipherFactory {
  encryptionKey: Uint8Array;
  algorithm: number;
  encryptMetadata: boolean;
  createCipherTransform(num: number, gen: number): CipherTransform;
}

const cipherFactories = new WeakMap<PDFContext, CipherFactory>();
{
  const create = PDFParser.forBytesWithOptions;
  PDFParser.forBytesWithOptions = (...args: Parameters<typeof create>) => {
    const parser = create(...args);
    const factory = args[5] as unknown as CipherFactory | undefined;
    if (factory) cipherFactories.set((parser as unknown as { context: PDFContext }).context, factory);
    return parser;
  };
}

// ---------------------------------------------------------------------------
// The original's cross-references.

export interface OriginalTail {
  /** Offset of the newest cross-reference section (the update's /Prev). */
  startxref: number;
  /** The newest trailer: a table's trailer or the cross-reference stream's dictionary. */
  trailer: PDFDict;
  /** Whether the newest section is a cross-reference stream. */
  usesStream: boolean;
  /** Object numbers stored inside object streams. */
  compressed: Set<number>;
}

interface Entry {
  offset: number;
  free: boolean;
  compressed: boolean;
}

const latin1 = new TextDecoder('latin1');
const text = (bytes: Uint8Array, from: number, to: number) =>
  latin1.decode(bytes.subarray(Math.max(0, from), Math.min(bytes.length, to)));

function isSpace(byte: number): boolean {
  return byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09 || byte === 0x0c || byte === 0x00;
}

/** Where the ASCII `word` first occurs in `bytes` at or after `from`; -1 if nowhere. */
export function indexOfBytes(bytes: Uint8Array, word: string, from = 0): number {
  const first = word.charCodeAt(0);
  outer: for (let i = bytes.indexOf(first, from); i !== -1 && i <= bytes.length - word.length; i = bytes.indexOf(first, i + 1)) {
    for (let j = 1; j < word.length; j++) if (bytes[i + j] !== word.charCodeAt(j)) continue outer;
    return i;
  }
  return -1;
}

function parseObjectAt(bytes: Uint8Array, offset: number, context: PDFContext): PDFObject {
  return PDFObjectParser.forBytes(bytes.subarray(offset), context).parseObject();
}

const OBJECT_HEAD = /^\s*(\d+)\s+(\d+)\s+obj\b/;

interface Section {
  trailer: PDFDict;
  usesStream: boolean;
  entries: [number, Entry][];
}

function readSection(bytes: Uint8Array, offset: number, context: PDFContext): Section | null {
  let at = offset;
  while (at < bytes.length && isSpace(bytes[at])) at++;
  if (text(bytes, at, at + 4) === 'xref') {
    const end = indexOfBytes(bytes, 'trailer', at);
    if (end < 0) return null;
    const words = text(bytes, at + 4, end).trim().split(/\s+/);
    const entries: [number, Entry][] = [];
    let i = 0;
    while (i + 1 < words.length) {
      const first = Number(words[i]);
      const count = Number(words[i + 1]);
      if (!Number.isInteger(first) || !Number.isInteger(count) || count < 0) return null;
      i += 2;
      for (let n = 0; n < count; n++, i += 3) {
        const [where, , kind] = [words[i], words[i + 1], words[i + 2]];
        if (kind !== 'n' && kind !== 'f') return null;
        entries.push([first + n, { offset: Number(where), free: kind === 'f', compressed: false }]);
      }
    }
    const trailer = parseObjectAt(bytes, end + 'trailer'.length, context);
    return trailer instanceof PDFDict ? { trailer, usesStream: false, entries } : null;
  }
  const head = OBJECT_HEAD.exec(text(bytes, at, at + 40));
  if (!head) return null;
  const stream = parseObjectAt(bytes, at + head[0].length, context);
  if (!(stream instanceof PDFRawStream) || stream.dict.get(PDFName.of('Type')) !== PDFName.of('XRef')) return null;
  const decoded = decodeXrefStream(stream, context);
  if (!decoded) return null;
  const entries = PDFXRefStreamParser.forStream(decoded)
    .parseIntoContext()
    .map((e): [number, Entry] => [
      e.ref.objectNumber,
      { offset: e.offset, free: e.deleted, compressed: e.inObjectStream },
    ]);
  return { trailer: stream.dict, usesStream: true, entries };
}

/** The cross-reference stream with its filters and PNG predictor undone
 *  (pdf-lib's reader undoes the filters only). Null for a TIFF predictor,
 *  which no cross-reference stream in practice uses. */
function decodeXrefStream(stream: PDFRawStream, context: PDFContext): PDFRawStream | null {
  let data = decodePDFRawStream(stream).decode();
  const parms = stream.dict.lookup(PDFName.of('DecodeParms'));
  const first = parms instanceof PDFArray ? parms.lookup(0) : parms;
  const number = (key: string, fallback: number) => {
    const value = first instanceof PDFDict ? first.lookup(PDFName.of(key)) : undefined;
    return value instanceof PDFNumber ? value.asNumber() : fallback;
  };
  const predictor = number('Predictor', 1);
  if (predictor >= 10) {
    const columns = number('Columns', 1) * number('Colors', 1) * Math.ceil(number('BitsPerComponent', 8) / 8);
    data = unfilterPng(data, columns);
  } else if (predictor !== 1) {
    return null;
  }
  const dict = PDFDict.withContext(context);
  for (const [key, value] of stream.dict.entries()) {
    if (key !== PDFName.of('Filter') && key !== PDFName.of('DecodeParms')) dict.set(key, value);
  }
  return PDFRawStream.of(dict, data);
}

/** PNG row filters, one filter byte before each row; one byte per pixel. */
function unfilterPng(data: Uint8Array, columns: number): Uint8Array {
  const rows = Math.floor(data.length / (columns + 1));
  const out = new Uint8Array(rows * columns);
  for (let r = 0; r < rows; r++) {
    const filter = data[r * (columns + 1)];
    const src = r * (columns + 1) + 1;
    const at = r * columns;
    for (let c = 0; c < columns; c++) {
      const left = c > 0 ? out[at + c - 1] : 0;
      const up = r > 0 ? out[at - columns + c] : 0;
      const upLeft = r > 0 && c > 0 ? out[at - columns + c - 1] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[at + c] = (data[src + c] + predicted) & 0xff;
    }
  }
  return out;
}

/** The original's newest cross-reference section, once every section of its
 *  chain has been read and every object it lists was found where it says.
 *  Null when the file would need rebuilding to be read (no or a wrong
 *  `startxref`, broken or shifted tables): such a file gets no update
 *  appended. */
export function readOriginalTail(bytes: Uint8Array): OriginalTail | null {
  try {
    const tail = text(bytes, bytes.length - 2048, bytes.length);
    const at = tail.lastIndexOf('startxref');
    const match = at < 0 ? null : /^startxref\s+(\d+)/.exec(tail.slice(at));
    if (!match) return null;
    const startxref = Number(match[1]);
    const context = PDFContext.create();
    const entries = new Map<number, Entry>();
    const seen = new Set<number>();
    const queue = [startxref];
    let newest: Section | null = null;
    while (queue.length) {
      const offset = queue.shift()!;
      if (seen.has(offset)) continue;
      seen.add(offset);
      if (offset <= 0 || offset >= bytes.length) return null;
      const section = readSection(bytes, offset, context);
      if (!section) return null;
      newest ??= section;
      for (const [num, entry] of section.entries) if (!entries.has(num)) entries.set(num, entry);
      // A hybrid file's stream entries come before the older sections'.
      const next: number[] = [];
      const hybrid = section.trailer.get(PDFName.of('XRefStm'));
      if (hybrid instanceof PDFNumber) next.push(hybrid.asNumber());
      const prev = section.trailer.get(PDFName.of('Prev'));
      if (prev instanceof PDFNumber) next.push(prev.asNumber());
      queue.unshift(...next);
    }
    if (!newest || !(newest.trailer.get(PDFName.of('Root')) instanceof PDFRef)) return null;
    const compressed = new Set<number>();
    for (const [num, entry] of entries) {
      if (entry.free) continue;
      if (entry.compressed) {
        compressed.add(num);
        continue;
      }
      const head = OBJECT_HEAD.exec(text(bytes, entry.offset, entry.offset + 32));
      if (!head || Number(head[1]) !== num) return null;
    }
    return { startxref, trailer: newest.trailer, usesStream: newest.usesStream, compressed };
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Loading and change tracking.

/** Objects changed through pdf-lib since loading. pdf-lib's own tracking
 *  walks every object of the file for each nested change, which is
 *  quadratic on long documents; here a change is only remembered, and the
 *  indirect objects holding changed parts are found in one pass when writing. */
const touchedObjects = new WeakMap<PDFContext, Set<PDFObject>>();

/** Loads `bytes` (with the password of an encrypted original) ready for an
 *  appended update. */
export async function openForUpdate(bytes: Uint8Array, tail: OriginalTail, password?: string): Promise<PDFDocument> {
  const doc = await PDFDocument.load(bytes, {
    password: password ?? '',
    updateMetadata: false,
    forIncrementalUpdate: true,
    parseSpeed: ParseSpeeds.Fast,
  });
  // pdf-lib can miss trailer entries of a cross-reference stream; the
  // update must name the original's own document information.
  const { trailerInfo } = doc.context;
  for (const key of ['Root', 'Info', 'ID'] as const) trailerInfo[key] ??= tail.trailer.get(PDFName.of(key));
  const touched = new Set<PDFObject>();
  touchedObjects.set(doc.context, touched);
  doc.context.registerObjectChange = (object: PDFObject) => {
    touched.add(object);
  };
  return doc;
}

interface Snapshot {
  shouldSave(objectNumber: number): boolean;
  deletedCount: number;
  deletedRef(index: number): PDFRef | null;
}

function holdsAny(object: PDFObject, touched: Set<PDFObject>): boolean {
  if (touched.has(object)) return true;
  if (object instanceof PDFDict) {
    for (const value of object.values()) if (holdsAny(value, touched)) return true;
  } else if (object instanceof PDFArray) {
    for (let i = 0; i < object.size(); i++) if (holdsAny(object.get(i), touched)) return true;
  } else if (object instanceof PDFStream) {
    return holdsAny(object.dict, touched);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Encryption of appended objects with the original's key.

interface Encryption {
  factory: CipherFactory;
  /** Objects that came out of object streams: their literal strings keep
   *  their escapes, unlike the ones pdf-lib decrypted one by one. */
  compressed: Set<number>;
}

const toBinary = (bytes: Uint8Array) => {
  let out = '';
  for (let i = 0; i < bytes.length; i += 8192) out += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return out;
};
const fromBinary = (s: string) => {
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i) & 0xff;
  return out;
};

function encryptWith(transform: CipherTransform, stream: boolean, data: Uint8Array): Uint8Array {
  // encryptString pads and prefixes an IV for AES and is plain RC4 otherwise;
  // streams use the stream filter's cipher, strings the string filter's.
  const self = stream ? { ...transform, StringCipherConstructor: transform.StreamCipherConstructor } : transform;
  return fromBinary(transform.encryptString.call(self, toBinary(data)));
}

function literalBytes(value: PDFString, escaped: boolean): Uint8Array {
  return escaped ? value.asBytes() : fromBinary(value.asString());
}

function encryptValue(value: PDFObject, context: PDFContext, transform: CipherTransform, escaped: boolean): PDFObject {
  if (value instanceof PDFString || value instanceof PDFHexString) {
    const plain = value instanceof PDFString ? literalBytes(value, escaped) : value.asBytes();
    const sealed = encryptWith(transform, false, plain);
    return PDFHexString.of(Array.from(sealed, (b) => b.toString(16).padStart(2, '0')).join(''));
  }
  if (value instanceof PDFDict) {
    const copy = PDFDict.withContext(context);
    for (const [key, item] of value.entries()) copy.set(key, encryptValue(item, context, transform, escaped));
    return copy;
  }
  if (value instanceof PDFArray) {
    const copy = PDFArray.withContext(context);
    for (let i = 0; i < value.size(); i++) copy.push(encryptValue(value.get(i), context, transform, escaped));
    return copy;
  }
  return value;
}

function encryptObject(ref: PDFRef, object: PDFObject, context: PDFContext, encryption: Encryption): PDFObject {
  const transform = encryption.factory.createCipherTransform(ref.objectNumber, ref.generationNumber);
  const escaped = encryption.compressed.has(ref.objectNumber);
  if (object instanceof PDFStream) {
    const dict = encryptValue(object.dict, context, transform, escaped) as PDFDict;
    const contents = object.getContents();
    const plainMetadata =
      encryption.factory.algorithm >= 4 &&
      !encryption.factory.encryptMetadata &&
      object.dict.get(PDFName.of('Type')) === PDFName.of('Metadata');
    const sealed = plainMetadata ? contents : encryptWith(transform, true, contents);
    dict.set(PDFName.of('Length'), PDFNumber.of(sealed.length));
    return PDFRawStream.of(dict, sealed);
  }
  return encryptValue(object, context, transform, escaped);
}

// ---------------------------------------------------------------------------
// Writing.

class Output {
  private chunks: Uint8Array[] = [];
  length = 0;
  constructor(readonly start: number) {}
  text(s: string) {
    this.bytes(fromBinary(s));
  }
  bytes(b: Uint8Array) {
    this.chunks.push(b);
    this.length += b.length;
  }
  object(object: PDFObject) {
    const buffer = new Uint8Array(object.sizeInBytes());
    object.copyBytesInto(buffer, 0);
    this.bytes(buffer);
  }
  get position() {
    return this.start + this.length;
  }
  join(prefix: Uint8Array): Uint8Array {
    const out = new Uint8Array(prefix.length + this.length);
    out.set(prefix);
    let at = prefix.length;
    for (const chunk of this.chunks) {
      out.set(chunk, at);
      at += chunk.length;
    }
    return out;
  }
}

interface XrefRow {
  num: number;
  gen: number;
  offset: number;
  free: boolean;
  nextFree: number;
}

/** The copy: `original` unchanged, then every object created or changed in
 *  `doc` since `openForUpdate`, a cross-reference section of the original's
 *  kind and a trailer whose /Prev is the original's newest section. */
export async function writeAppendedUpdate(doc: PDFDocument, original: Uint8Array, tail: OriginalTail): Promise<Uint8Array> {
  // Embedded images and fonts get their objects only now.
  await doc.flush();
  const { context } = doc;
  const snapshot = context.snapshot as unknown as Snapshot | undefined;
  const touched = touchedObjects.get(context);
  if (!snapshot || !touched) throw new Error('the document was not opened for an appended update');

  const encryptRef = tail.trailer.get(PDFName.of('Encrypt'));
  const factory = cipherFactories.get(context);
  if (encryptRef && !factory) throw new Error('the original is encrypted but its key is unknown');
  const encryption: Encryption | null = encryptRef && factory ? { factory, compressed: tail.compressed } : null;
  const encryptNum = encryptRef instanceof PDFRef ? encryptRef.objectNumber : -1;

  const out = new Output(original.length);
  const last = original[original.length - 1];
  if (last !== 0x0a && last !== 0x0d) out.text('\n');

  const rows: XrefRow[] = [];
  let largest = 0;
  for (const [ref, object] of context.enumerateIndirectObjects()) {
    largest = Math.max(largest, ref.objectNumber);
    if (ref.objectNumber === encryptNum) continue;
    if (!snapshot.shouldSave(ref.objectNumber) && !holdsAny(object, touched)) continue;
    // Containers of the original's compressed objects and its own
    // cross-reference streams are never rewritten.
    if (object instanceof PDFRawStream) {
      const type = object.dict.get(PDFName.of('Type'));
      if ((type === PDFName.of('ObjStm') || type === PDFName.of('XRef')) && !touched.has(object.dict)) continue;
    }
    rows.push({ num: ref.objectNumber, gen: ref.generationNumber, offset: out.position, free: false, nextFree: 0 });
    out.text(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
    out.object(encryption ? encryptObject(ref, object, context, encryption) : object);
    out.text('\nendobj\n');
  }
  const deleted: PDFRef[] = [];
  for (let i = 0; i < snapshot.deletedCount; i++) {
    const ref = snapshot.deletedRef(i);
    if (ref && ref.objectNumber !== encryptNum && !rows.some((r) => r.num === ref.objectNumber)) deleted.push(ref);
  }
  deleted.forEach((ref, i) =>
    rows.push({
      num: ref.objectNumber,
      gen: ref.generationNumber + 1,
      offset: 0,
      free: true,
      nextFree: deleted[i + 1]?.objectNumber ?? 0,
    }),
  );
  rows.sort((a, b) => a.num - b.num);

  const previousSize = tail.trailer.get(PDFName.of('Size'));
  let size = Math.max(largest + 1, previousSize instanceof PDFNumber ? previousSize.asNumber() : 0);
  const trailer = PDFDict.withContext(context);
  const copy = (key: string, value: PDFObject | undefined) => {
    if (value) trailer.set(PDFName.of(key), value);
  };
  copy('Root', context.trailerInfo.Root);
  copy('Info', context.trailerInfo.Info);
  copy('Encrypt', encryptRef);
  copy('ID', tail.trailer.get(PDFName.of('ID')) ?? context.trailerInfo.ID);
  trailer.set(PDFName.of('Prev'), PDFNumber.of(tail.startxref));

  const xrefAt = out.position;
  if (tail.usesStream) {
    // The stream's own entry is part of its section.
    const num = size++;
    rows.push({ num, gen: 0, offset: xrefAt, free: false, nextFree: 0 });
    const data = new Uint8Array(rows.length * 7);
    rows.forEach((row, i) => {
      const at = i * 7;
      data[at] = row.free ? 0 : 1;
      const field = row.free ? row.nextFree : row.offset;
      data[at + 1] = (field >>> 24) & 0xff;
      data[at + 2] = (field >>> 16) & 0xff;
      data[at + 3] = (field >>> 8) & 0xff;
      data[at + 4] = field & 0xff;
      data[at + 5] = (row.gen >>> 8) & 0xff;
      data[at + 6] = row.gen & 0xff;
    });
    trailer.set(PDFName.of('Type'), PDFName.of('XRef'));
    trailer.set(PDFName.of('Size'), PDFNumber.of(size));
    trailer.set(PDFName.of('W'), context.obj([1, 4, 2]));
    trailer.set(PDFName.of('Index'), context.obj(runs(rows).flatMap((run) => [run.first, run.rows.length])));
    out.text(`${num} 0 obj\n`);
    out.object(PDFRawStream.of(trailer, data));
    out.text('\nendobj\n');
  } else {
    trailer.set(PDFName.of('Size'), PDFNumber.of(size));
    let table = 'xref\n';
    for (const run of runs(rows)) {
      table += `${run.first} ${run.rows.length}\n`;
      for (const row of run.rows) {
        const field = String(row.free ? row.nextFree : row.offset).padStart(10, '0');
        table += `${field} ${String(Math.min(row.gen, 65535)).padStart(5, '0')} ${row.free ? 'f' : 'n'}\r\n`;
      }
    }
    out.text(table + 'trailer\n');
    out.object(trailer);
    out.text('\n');
  }
  out.text(`startxref\n${xrefAt}\n%%EOF\n`);
  return out.join(original);
}

function runs(rows: XrefRow[]): { first: number; rows: XrefRow[] }[] {
  const out: { first: number; rows: XrefRow[] }[] = [];
  for (const row of rows) {
    const run = out[out.length - 1];
    if (run && run.first + run.rows.length === row.num) run.rows.push(row);
    else out.push({ first: row.num, rows: [row] });
  }
  return out;
}
