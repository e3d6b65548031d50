import { useEffect, useState } from 'react';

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

/** Whether an element that is `near` has stayed near long enough to be
 *  drawn: at once while nothing scrolls, after PASS_BY_DELAY during a scroll. */
export function useSettled(near: boolean): boolean {
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    if (!near) {
      setSettled(false);
      return;
    }
    if (performance.now() - lastScroll >= PASS_BY_DELAY) {
      setSettled(true);
      return;
    }
    const timer = setTimeout(() => setSettled(true), PASS_BY_DELAY);
    return () => clearTimeout(timer);
  }, [near]);
  return settled;
}
