import { useEffect, useState, type RefObject } from 'react';

// One intersection observer per scroll root and margin, shared by all the
// pages (or thumbnails) under it: a document of thousands of pages would
// otherwise create thousands of observers.
type Listener = (near: boolean) => void;

interface Shared {
  observer: IntersectionObserver;
  listeners: Map<Element, Listener>;
}

const shared = new WeakMap<Element, Map<string, Shared>>();

/** Calls `listener` whenever `element` comes within `margin` of `root`'s
 *  visible area or leaves it. Returns the way to stop. */
export function observeNear(root: Element, margin: string, element: Element, listener: Listener): () => void {
  let byMargin = shared.get(root);
  if (!byMargin) {
    byMargin = new Map();
    shared.set(root, byMargin);
  }
  let entry = byMargin.get(margin);
  if (!entry) {
    const listeners = new Map<Element, Listener>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) listeners.get(e.target)?.(e.isIntersecting);
      },
      { root, rootMargin: margin },
    );
    entry = { observer, listeners };
    byMargin.set(margin, entry);
  }
  const { observer, listeners } = entry;
  listeners.set(element, listener);
  observer.observe(element);
  return () => {
    observer.unobserve(element);
    listeners.delete(element);
    if (listeners.size === 0) {
      observer.disconnect();
      byMargin.delete(margin);
    }
  };
}

// When the page column last scrolled. A page that comes near during a scroll
// waits a moment before asking PDF.js for anything: pages only flown past
// would otherwise each leave a page object behind for the document's life.
let lastScroll = -Infinity;
export const PASS_BY_DELAY = 120;

export function noteScrolled(): void {
  lastScroll = performance.now();
}

/** Whether `element` lies within `margin` (CSS pixel lengths, one to four as
 *  in rootMargin) of `root`'s visible area, measured now. */
function isWithin(root: Element, margin: string, element: Element): boolean {
  const [top, right = top, bottom = top, left = right] = margin.trim().split(/\s+/).map(parseFloat);
  const area = root.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  return (
    box.bottom >= area.top - top &&
    box.top <= area.bottom + bottom &&
    box.right >= area.left - left &&
    box.left <= area.right + right
  );
}

/** Whether `element` is within `margin` of `root`'s visible area (`near`),
 *  and whether it has stayed there long enough to be drawn (`settled`): at
 *  once while nothing scrolls, during a scroll only if it is still near
 *  PASS_BY_DELAY later — or, with `untilQuiet`, only once scrolling has
 *  paused that long. Nearness then is measured, not taken from the observer,
 *  whose answer comes only after the next frame: when frames are slower than
 *  the delay, pages a fling has left would otherwise count. */
export function useNearness(
  root: Element | null,
  margin: string,
  element: RefObject<Element | null>,
  untilQuiet = false,
): { near: boolean; settled: boolean } {
  const [near, setNear] = useState(false);
  const [settled, setSettled] = useState(false);

  useEffect(() => {
    const el = element.current;
    if (!el || !root) return;
    return observeNear(root, margin, el, setNear);
  }, [root, margin, element]);

  useEffect(() => {
    if (!near) {
      setSettled(false);
      return;
    }
    const quiet = () => performance.now() - lastScroll >= PASS_BY_DELAY;
    if (quiet()) {
      setSettled(true);
      return;
    }
    let timer: ReturnType<typeof setTimeout>;
    const check = () => {
      const el = element.current;
      if ((!untilQuiet || quiet()) && root && el && isWithin(root, margin, el)) setSettled(true);
      else timer = setTimeout(check, PASS_BY_DELAY);
    };
    timer = setTimeout(check, PASS_BY_DELAY);
    return () => clearTimeout(timer);
  }, [near, root, margin, element, untilQuiet]);

  return { near, settled };
}
