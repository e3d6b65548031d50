import { beforeEach, describe, expect, it } from 'vitest';
import {
  anchorScroll,
  currentPage,
  keepPageInPlace,
  layoutColumn,
  mountedRange,
  pageAt,
  renderRatio,
  resolveZoom,
  wheelZoom,
} from './layout';
import { ViewStore } from './ViewStore';

const A4 = { width: 595, height: 842 };
const small = { width: 200, height: 100 };

describe('resolveZoom', () => {
  it.each([
    ['fit-width A4 in a 1000 px view', 'fit-width', 1, 1000, 800, [A4], (1000 - 56) / 595],
    ['fit-width narrower than the side allowance', 'fit-width', 1, 40, 800, [A4], 0.25],
    ['fit-width small page stops at 250 %', 'fit-width', 1, 2000, 2000, [small], 2.5],
    ['fit-page small page is not capped at 250 %', 'fit-page', 1, 1500, 456, [small], 4],
    ['fit-page limited by width', 'fit-page', 1, 656, 2000, [small], 3],
    ['fit-page limited by the 500 % maximum', 'fit-page', 1, 3000, 3000, [small], 5],
    ['fit-page uses the widest and the tallest page', 'fit-page', 1, 1256, 1056, [{ width: 600, height: 100 }, { width: 100, height: 1000 }], 1],
    ['custom', 'custom', 1.75, 1000, 800, [A4], 1.75],
    ['custom clamps', 'custom', 9, 1000, 800, [A4], 5],
    ['unmeasured view', 'fit-width', 1, 0, 0, [A4], 1],
    ['no pages', 'fit-width', 1, 300, 300, [], 2.5],
  ] as const)('%s', (_name, mode, custom, width, height, sizes, expected) => {
    expect(resolveZoom({ mode, custom, width, height, sizes })).toBeCloseTo(expected, 10);
  });
});

describe('layoutColumn', () => {
  it('stacks pages with gaps and centres each on one middle line', () => {
    const l = layoutColumn([A4, { width: 300, height: 400 }], 0.5, 200);
    expect(l.tops).toEqual([28, 28 + 421 + 18]);
    expect(l.height).toBe(28 + 421 + 18 + 200 + 28);
    expect(l.width).toBe(297.5 + 56);
    expect(l.lefts[0] + 297.5 / 2).toBe(l.width / 2);
    expect(l.lefts[1] + 150 / 2).toBe(l.width / 2);
  });

  it('is at least as wide as the view and empty without pages', () => {
    expect(layoutColumn([small], 1, 1200).width).toBe(1200);
    expect(layoutColumn([], 1, 500)).toMatchObject({ tops: [], height: 0, width: 500 });
  });
});

describe('anchorScroll', () => {
  const sizes = [A4, A4, A4, A4, A4];
  const view = { width: 800, height: 600 };

  it('keeps the centre 30 % down page 3 when zooming from 100 % to 200 %', () => {
    const before = layoutColumn(sizes, 1, view.width);
    const after = layoutColumn(sizes, 2, view.width);
    const centre = before.tops[2] + 0.3 * 842;
    const scroll = { top: centre - view.height / 2, left: 20 };
    const r = (scroll.left + view.width / 2) / before.width;
    const next = anchorScroll(sizes, before, after, scroll, view)!;
    const newCentre = next.top + view.height / 2;
    expect(pageAt(after.tops, newCentre)).toBe(3);
    expect((newCentre - after.tops[2]) / (842 * 2)).toBeCloseTo(0.3, 10);
    expect((next.left + view.width / 2) / after.width).toBeCloseTo(r, 10);
  });

  it('gives the gap below a page to that page', () => {
    const before = layoutColumn(sizes, 1, view.width);
    const after = layoutColumn(sizes, 2, view.width);
    const inGap = before.tops[1] - 9; // between pages 1 and 2
    const next = anchorScroll(sizes, before, after, { top: inGap - 300, left: 0 }, view)!;
    const q = (inGap - before.tops[0]) / 842;
    expect(q).toBeGreaterThan(1);
    expect(next.top + 300).toBeCloseTo(after.tops[0] + q * 842 * 2, 10);
  });

  it('does nothing when the factor is unchanged or there were no pages', () => {
    const l = layoutColumn(sizes, 1, view.width);
    expect(anchorScroll(sizes, l, layoutColumn(sizes, 1, 900), { top: 50, left: 0 }, view)).toBeNull();
    expect(anchorScroll(sizes, layoutColumn([], 1, 800), l, { top: 50, left: 0 }, view)).toBeNull();
  });
});

describe('pageAt and currentPage', () => {
  const tops = [28, 500, 1000, 1500];
  it.each([
    [0, 1],
    [28, 1],
    [499.9, 1],
    [500, 2],
    [1499, 3],
    [1500, 4],
    [99999, 4],
  ])('y = %d is on page %d', (y, page) => expect(pageAt(tops, y)).toBe(page));

  it('uses the line one third down the view, and page 1 without pages', () => {
    expect(currentPage(tops, 400, 300)).toBe(2);
    expect(currentPage(tops, 399, 300)).toBe(1);
    expect(currentPage([], 1000, 300)).toBe(1);
  });
});

describe('renderRatio', () => {
  it.each([
    ['within the budget', 595, 842, 2, 2],
    ['600 × 800 at 500 % on ratio 2', 3000, 4000, 2, Math.sqrt(16_000_000 / 12_000_000)],
    ['huge page drops below 1', 10_000, 5_000, 1, Math.sqrt(16_000_000 / 50_000_000)],
    ['no reported ratio counts as 1', 100, 100, 0, 1],
  ])('%s', (_name, w, h, d, expected) => {
    expect(renderRatio(w, h, d)).toBeCloseTo(expected, 10);
  });
  it('gives ≈1.155 for the 500 % case', () => expect(renderRatio(3000, 4000, 2)).toBeCloseTo(1.155, 3));
});

describe('zoom steps', () => {
  beforeEach(() => ViewStore.reset());
  it.each([
    ['in', 1, 1.1],
    ['in', 1.005, 1.1],
    ['in', 5, 5],
    ['in', 0.1, 0.25],
    ['out', 0.26, 0.25],
    ['out', 1, 0.9],
    ['out', 0.995, 0.9],
    ['out', 0.25, 0.25],
  ] as const)('zoom %s from %d gives %d in custom mode', (direction, scale, expected) => {
    ViewStore.setScale(scale);
    if (direction === 'in') ViewStore.zoomIn();
    else ViewStore.zoomOut();
    expect(ViewStore.get()).toMatchObject({ mode: 'custom', custom: expected });
  });

  it('wheel with deltaY −100 in pixels multiplies by e^0.25; lines count 20 times more', () => {
    expect(wheelZoom(1, -100, 0)).toBeCloseTo(Math.exp(0.25), 12);
    expect(wheelZoom(1, -5, 1)).toBeCloseTo(Math.exp(0.25), 12);
    expect(wheelZoom(2, 100, 0)).toBeCloseTo(2 * Math.exp(-0.25), 12);
  });
});

describe('pages whose real size replaces the assumed one', () => {
  const landscape = { width: 842, height: 595 };
  const assumed = layoutColumn(Array(10).fill(A4), 1, 1000);
  const real = layoutColumn([A4, landscape, landscape, ...Array(7).fill(A4)], 1, 1000);

  it('keep the page being read where it was on screen', () => {
    // 100 px into page 6, which moves up by twice the height difference.
    const scroll = { top: assumed.tops[5] + 100, left: 0 };
    expect(keepPageInPlace(assumed, real, scroll, scroll.top)).toEqual({ top: real.tops[5] + 100, left: 0 });
  });

  it('keep the page under the pointer, not the one at the top of the view', () => {
    // The top of the view is in page 2, which gets shorter; the pointer is on page 6.
    const scroll = { top: assumed.tops[1] + 100, left: 0 };
    expect(keepPageInPlace(assumed, real, scroll, assumed.tops[5] + 30)).toEqual({
      top: scroll.top + real.tops[5] - assumed.tops[5],
      left: 0,
    });
  });

  it('keep the page in place across when a wider page widens the column', () => {
    // At 200 % in a 1000 px view, an A3 landscape page (1191 wide) widens
    // the column from 1246 to 2438 px, which re-centres every other page.
    const narrow = layoutColumn(Array(4).fill(A4), 2, 1000);
    const wide = layoutColumn([A4, { width: 1191, height: 842 }, A4, A4], 2, 1000);
    const scroll = { top: narrow.tops[2] + 40, left: 10 };
    const kept = keepPageInPlace(narrow, wide, scroll, narrow.tops[2] + 300)!;
    expect(kept).toEqual({ top: scroll.top, left: 10 + (2438 - 1246) / 2 });
    expect(wide.lefts[2] - kept.left).toBe(narrow.lefts[2] - scroll.left);
  });

  it('move nothing when the page kept keeps its place, or on a zoom', () => {
    expect(keepPageInPlace(assumed, real, { top: 50, left: 0 }, assumed.tops[0] + 50)).toBeNull();
    expect(keepPageInPlace(assumed, layoutColumn(Array(10).fill(A4), 2, 1000), { top: 5000, left: 0 }, 5000)).toBeNull();
  });
});

describe('mountedRange', () => {
  const column = layoutColumn(Array(3000).fill(A4), 1, 1000); // 860 px a page
  it.each([
    ['at the top', 0, 0, 14],
    ['in the middle', column.tops[1500], 1500 - 14, 1500 + 14],
    ['at the end', column.height - 800, 3000 - 15, 2999],
  ])('%s', (_name, scrollTop, first, last) => {
    expect(mountedRange(column, scrollTop, 800, 12_000)).toEqual({ first, last });
  });

  it('is empty without pages', () => {
    expect(mountedRange(layoutColumn([], 1, 1000), 0, 800)).toEqual({ first: 0, last: -1 });
  });
});
