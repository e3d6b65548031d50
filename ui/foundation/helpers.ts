// Shared helpers used throughout the interface.

/** `prefix` + 12 lowercase hexadecimal digits. */
export function newId(prefix: string): string {
  // getRandomValues, unlike randomUUID, also exists outside secure contexts
  // (the web variant served over plain HTTP from another machine).
  const bytes = crypto.getRandomValues(new Uint8Array(6));
  return prefix + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The smaller of high and the larger of low and value (high wins when low > high). */
export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** Removes one trailing ".pdf", in any letter case. */
export function stripPdfExtension(name: string): string {
  return name.replace(/\.pdf$/i, '');
}

/** The text after the last `/` or `\`, or the whole text. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

const MAX_NAME = 120;

/** Turns a proposed name into a file name every file system accepts. */
export function safeFileName(base: string, extension = '.pdf'): string {
  // eslint-disable-next-line no-control-regex
  let name = base.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, ' ');
  name = name.replace(/\s+/g, ' ').trim();
  if (name.length > MAX_NAME) {
    let end = MAX_NAME;
    // Never leave half of a surrogate pair at the end.
    const last = name.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    name = name.slice(0, end);
  }
  if (!name) name = 'document';
  if (!name.toLowerCase().endsWith(extension.toLowerCase())) name += extension;
  return name;
}

/** Decodes the Base64 text after the first comma of a data URL. */
export function dataUrlToBytes(dataUrl: string): Uint8Array {
  const binary = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function fileToDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read'));
    reader.readAsDataURL(file);
  });
}

/** Loads an image from an address or data URL; fails with Error("image"). */
export function loadImage(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.decoding = 'async';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image'));
    img.src = source;
  });
}

function detectMac(): boolean {
  const nav = globalThis.navigator;
  if (!nav) return false;
  const probe = nav.platform || nav.userAgent || '';
  return /Mac|iPhone|iPad/.test(probe);
}

/** Decides ⌘ versus Ctrl in shortcut hints and whether the app menu is installed. */
export const isMac: boolean = detectMac();
