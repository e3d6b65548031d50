// The size a picture gets when it is first placed on a page.
import type { StampKind } from '@/document/types';

const BASE: Record<StampKind, { width: number; height: number }> = {
  initials: { width: 80, height: 40 },
  stamp: { width: 120, height: 120 },
  signature: { width: 170, height: 60 },
  textbox: { width: 170, height: 60 },
};

/** Fits the kind's base width first, then caps by its base height, keeping
 *  the image's ratio (width / height). Page units. */
export function defaultStampSize(kind: StampKind, ratio: number): { width: number; height: number } {
  const base = BASE[kind] ?? BASE.signature;
  // A broken ratio would give a zero-width or endless stamp; show it square.
  const r = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  let width = base.width;
  let height = width / r;
  if (height > base.height) {
    height = base.height;
    width = height * r;
  }
  return { width, height };
}
