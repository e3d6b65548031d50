import { clamp } from '@/foundation/helpers';
import { createStore } from '@/foundation/store';
import type { ArmedItem } from '@/document/types';

export type ZoomMode = 'fit-width' | 'fit-page' | 'custom';

export interface ViewState {
  mode: ZoomMode;
  custom: number;
  scale: number;
  page: number;
  goTo: { page: number; seq: number } | null;
  sidebar: boolean;
  signing: boolean;
  ai: boolean;
  placing: ArmedItem | null;
}

export const zoomSteps = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5] as const;
export const MIN_ZOOM = zoomSteps[0];
export const MAX_ZOOM = zoomSteps[zoomSteps.length - 1];

const store = createStore<ViewState>({
  mode: 'fit-width',
  custom: 1,
  scale: 1,
  page: 1,
  goTo: null,
  sidebar: true,
  signing: false,
  ai: false,
  placing: null,
});

let goToSeq = 0;

export const ViewStore = {
  ...store,
  setScale(scale: number) {
    store.set({ scale });
  },
  setMode(mode: ZoomMode) {
    store.set({ mode });
  },
  setZoom(factor: number) {
    store.set({ mode: 'custom', custom: clamp(factor, MIN_ZOOM, MAX_ZOOM) });
  },
  zoomIn() {
    const { scale } = store.get();
    ViewStore.setZoom(zoomSteps.find((z) => z > scale * 1.01) ?? MAX_ZOOM);
  },
  zoomOut() {
    const { scale } = store.get();
    ViewStore.setZoom([...zoomSteps].reverse().find((z) => z < scale * 0.99) ?? MIN_ZOOM);
  },
  setPage(page: number) {
    store.set({ page });
  },
  go(page: number) {
    goToSeq += 1;
    store.set({ goTo: { page, seq: goToSeq } });
  },
  toggleSidebar() {
    store.set((s) => ({ sidebar: !s.sidebar }));
  },
  setSigning(signing: boolean) {
    store.set(signing ? { signing, ai: false } : { signing, placing: null });
  },
  setAI(ai: boolean) {
    store.set(ai ? { ai, signing: false, placing: null } : { ai });
  },
  arm(item: ArmedItem | null) {
    store.set({ placing: item });
  },
  reset() {
    store.set({ mode: 'fit-width', custom: 1, page: 1, goTo: null, placing: null });
  },
};
