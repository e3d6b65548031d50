// Opening a file dropped anywhere on the window. Only drags that carry files
// count; everything else (dragged text, links) is left to the web view.
import { createStore } from '@/foundation/store';

/** `active` is true exactly while a file drag is over the window. */
export const DropOverlayStore = createStore<{ active: boolean }>({ active: false });

export function carriesFiles(data: DataTransfer | null | undefined): boolean {
  if (!data) return false;
  return Array.from(data.types ?? []).includes('Files');
}

/** The first PDF by name or type; otherwise the first file (which the open
 *  step then refuses with a message). */
export function pickDroppedFile<F extends { name: string; type: string }>(files: readonly F[]): F | null {
  return files.find((f) => f.name.toLowerCase().endsWith('.pdf') || f.type === 'application/pdf') ?? files[0] ?? null;
}

export interface DropTracker {
  enter(e: DragEvent): void;
  over(e: DragEvent): void;
  leave(e: DragEvent): void;
  drop(e: DragEvent): void;
}

/** The four window listeners. Nested elements each fire their own enter and
 *  leave; counting them keeps the overlay steady while the pointer crosses. */
export function createDropTracker(open: (file: File) => unknown, setActive: (active: boolean) => void): DropTracker {
  let entries = 0;
  return {
    enter(e) {
      if (!carriesFiles(e.dataTransfer)) return;
      e.preventDefault();
      entries += 1;
      setActive(true);
    },
    over(e) {
      if (!carriesFiles(e.dataTransfer)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    },
    leave(e) {
      if (!carriesFiles(e.dataTransfer)) return;
      entries = Math.max(0, entries - 1);
      if (entries === 0) setActive(false);
    },
    drop(e) {
      if (!carriesFiles(e.dataTransfer)) return;
      e.preventDefault();
      entries = 0;
      setActive(false);
      const file = pickDroppedFile(Array.from(e.dataTransfer?.files ?? []));
      if (file) void open(file);
    },
  };
}

export function installDropTarget(open: (file: File) => unknown): () => void {
  const tracker = createDropTracker(open, (active) => DropOverlayStore.set({ active }));
  const listeners: [string, (e: DragEvent) => void][] = [
    ['dragenter', tracker.enter],
    ['dragover', tracker.over],
    ['dragleave', tracker.leave],
    ['drop', tracker.drop],
  ];
  for (const [name, fn] of listeners) window.addEventListener(name, fn as EventListener);
  return () => {
    for (const [name, fn] of listeners) window.removeEventListener(name, fn as EventListener);
    DropOverlayStore.set({ active: false });
  };
}
