import type { PageSize } from '@/document/types';

// Placeholder until the stamp overlay lands: the page view mounts it already.
export function StampLayer(_props: { page: number; size: PageSize; scale: number }) {
  return null;
}
