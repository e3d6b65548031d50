// Copies of a placed stamp on other pages.
import type { NewStamp, PageSize, Stamp } from '@/document/types';
import { clamp } from '@/foundation/helpers';
import { MIN_FONT_SIZE } from './TextBoxStamp';

/**
 * The stamp as it goes on a page of size `to`, having been on one of size
 * `from` (page units: the pages as displayed, rotation applied). Its centre
 * keeps its place relative to the page; it keeps its size unless the page is
 * too small for it, when it shrinks (a text box with its text) to fit; and it
 * is pushed wholly inside the page.
 */
export function copyOnPage(stamp: Stamp, from: PageSize, to: PageSize, page: number): NewStamp {
  const { id: _id, ...copy } = stamp;
  const fit = Math.min(1, to.width / stamp.width, to.height / stamp.height);
  const width = stamp.width * fit;
  const height = stamp.height * fit;
  const cx = ((stamp.x + stamp.width / 2) / from.width) * to.width;
  const cy = ((stamp.y + stamp.height / 2) / from.height) * to.height;
  const out: NewStamp = {
    ...copy,
    page,
    width,
    height,
    x: clamp(cx - width / 2, 0, to.width - width),
    y: clamp(cy - height / 2, 0, to.height - height),
  };
  if (stamp.kind === 'textbox' && fit < 1 && stamp.fontSize !== undefined) {
    out.fontSize = Math.max(MIN_FONT_SIZE, Math.floor(stamp.fontSize * fit));
  }
  return out;
}

/** Copies of the stamp on each of `pages` but its own (1-based; sizes by page). */
export function copiesOnPages(stamp: Stamp, pages: readonly number[], sizes: readonly PageSize[]): NewStamp[] {
  const from = sizes[stamp.page - 1];
  if (!from) return [];
  return pages
    .filter((p) => p !== stamp.page && sizes[p - 1] !== undefined)
    .map((p) => copyOnPage(stamp, from, sizes[p - 1], p));
}
