// The geometry of the page column: zoom resolution, page positions, keeping
// the view's centre on the same spot of the same page across a zoom, and the
// current page. Pure functions so they can be checked against tables.
import { clamp } from '@/foundation/helpers';
import type { PageSize } from '@/document/types';
import type { ZoomMode } from './ViewStore';
import { MAX_ZOOM, MIN_ZOOM } from './ViewStore';

export const EDGE_GAP = 28;
export const PAGE_GAP = 18;
export const SIDE_ALLOWANCE = 56;
export const FIT_WIDTH_CAP = 2.5;
export const GOTO_OFFSET = 10;
export const RENDER_MARGIN = '800px 200px';
export const PIXEL_BUDGET = 16_000_000;
export const RERENDER_DELAY = 160;

export interface ZoomInputs {
  mode: ZoomMode;
  custom: number;
  /** The scroll container's client width and height. */
  width: number;
  height: number;
  sizes: readonly PageSize[];
}

/** The zoom factor in effect for a view of the given size. */
export function resolveZoom({ mode, custom, width, height, sizes }: ZoomInputs): number {
  let widest = 1;
  let tallest = 1;
  for (const s of sizes) {
    if (s.width > widest) widest = s.width;
    if (s.height > tallest) tallest = s.height;
  }
  const fitWidth = width > 0 ? (width - SIDE_ALLOWANCE) / widest : 1;
  const fitPage = height > 0 ? Math.min(fitWidth, (height - SIDE_ALLOWANCE) / tallest) : fitWidth;
  const f = mode === 'custom' ? custom : mode === 'fit-page' ? fitPage : Math.min(fitWidth, FIT_WIDTH_CAP);
  return clamp(f, MIN_ZOOM, MAX_ZOOM);
}

export interface ColumnLayout {
  factor: number;
  /** Top edge of every page in the content box. */
  tops: number[];
  lefts: number[];
  width: number;
  height: number;
}

/** Positions every page of the column at factor f in a view `viewWidth` wide. */
export function layoutColumn(sizes: readonly PageSize[], f: number, viewWidth: number): ColumnLayout {
  const tops: number[] = [];
  let y = EDGE_GAP;
  let widest = 0;
  for (const s of sizes) {
    tops.push(y);
    y += s.height * f + PAGE_GAP;
    if (s.width > widest) widest = s.width;
  }
  const height = sizes.length ? y - PAGE_GAP + EDGE_GAP : 0;
  const width = Math.max(viewWidth, widest * f + SIDE_ALLOWANCE);
  const lefts = sizes.map((s) => (width - s.width * f) / 2);
  return { factor: f, tops, lefts, width, height };
}

export interface ScrollPosition {
  top: number;
  left: number;
}

/** Where to scroll so the point under the view's centre stays on the same
 *  spot of the same page when the column goes from `before` to `after`.
 *  Null when nothing must move. */
export function anchorScroll(
  sizes: readonly PageSize[],
  before: ColumnLayout,
  after: ColumnLayout,
  scroll: ScrollPosition,
  view: { width: number; height: number },
): ScrollPosition | null {
  if (before.factor === after.factor || before.tops.length === 0 || after.tops.length === 0) return null;
  const c = scroll.top + view.height / 2;
  const last = before.tops.length - 1;
  let anchor = 0;
  for (let i = 0; i <= last; i++) {
    const next = i < last ? before.tops[i + 1] : Infinity;
    // The gap above a page's top belongs to the page before it.
    if (c < next && c >= before.tops[i] - PAGE_GAP) {
      anchor = i;
      break;
    }
  }
  const height = sizes[anchor]?.height ?? 0;
  const q = height > 0 ? (c - before.tops[anchor]) / (height * before.factor) : 0;
  const r = before.width > 0 ? (scroll.left + view.width / 2) / before.width : 0.5;
  return {
    top: after.tops[anchor] + q * height * after.factor - view.height / 2,
    left: r * after.width - view.width / 2,
  };
}

/** Where to scroll so one page keeps its place on screen, down and across,
 *  when pages change size at the same factor: their real sizes replacing
 *  assumed ones, a wider one widening (and so re-centring) the column. The
 *  page kept is the one at content height `anchorY` (under the pointer, else
 *  at the top of the view). Null when nothing must move. */
export function keepPageInPlace(
  before: ColumnLayout,
  after: ColumnLayout,
  scroll: ScrollPosition,
  anchorY: number,
): ScrollPosition | null {
  if (before.factor !== after.factor || before.tops.length !== after.tops.length || before.tops.length === 0) return null;
  const i = pageAt(before.tops, anchorY) - 1;
  const down = after.tops[i] - before.tops[i];
  const across = after.lefts[i] - before.lefts[i];
  if (down === 0 && across === 0) return null;
  return { top: scroll.top + down, left: scroll.left + across };
}

/** Pages kept mounted beyond the visible area, in CSS pixels each way: far
 *  enough that text stays selectable across a few pages of scrolling, near
 *  enough that memory follows the view and not the document's length. */
export const MOUNT_MARGIN = 12_000;

/** The 0-based first and last pages to keep mounted for a view. */
export function mountedRange(
  layout: Pick<ColumnLayout, 'tops'>,
  scrollTop: number,
  viewHeight: number,
  margin = MOUNT_MARGIN,
): { first: number; last: number } {
  const count = layout.tops.length;
  if (count === 0) return { first: 0, last: -1 };
  const first = pageAt(layout.tops, scrollTop - margin) - 1;
  const last = pageAt(layout.tops, scrollTop + viewHeight + margin) - 1;
  return { first, last: Math.min(count - 1, last) };
}

/** The 1-based number of the last page whose top edge is at or above y. */
export function pageAt(tops: readonly number[], y: number): number {
  if (tops.length === 0) return 1;
  let lo = 0;
  let hi = tops.length - 1;
  while (lo < hi) {
    const mid = Math.floor((lo + hi + 1) / 2);
    if (tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo + 1;
}

/** The current page for a scroll position: the page crossing the line one
 *  third down the view. */
export function currentPage(tops: readonly number[], scrollTop: number, viewHeight: number): number {
  return pageAt(tops, scrollTop + viewHeight / 3);
}

/** The device pixel ratio to render a page of cssWidth × cssHeight with, so
 *  its canvas never exceeds the pixel budget (may drop below 1). */
export function renderRatio(cssWidth: number, cssHeight: number, devicePixelRatio: number): number {
  const d = devicePixelRatio > 0 ? devicePixelRatio : 1;
  const area = cssWidth * cssHeight;
  return area * d * d > PIXEL_BUDGET ? Math.sqrt(PIXEL_BUDGET / area) : d;
}

/** The factor after a Ctrl/Cmd + wheel step (deltaMode 1 counts lines). */
export function wheelZoom(scale: number, deltaY: number, deltaMode: number): number {
  return scale * Math.exp(-deltaY * (deltaMode === 1 ? 0.05 : 0.0025));
}
