// Waiting for web fonts before drawing with them on a canvas.

/** Loads the faces of `font` (CSS shorthand) needed for the characters of
 *  `text`. A face that fails to load is ignored: drawing then falls back to
 *  the next family of the list. */
export async function loadFontFor(font: string, text: string): Promise<void> {
  const fonts = globalThis.document?.fonts;
  if (!fonts) return;
  try {
    await fonts.load(font, text);
  } catch {
    // Fallback families take over.
  }
}
