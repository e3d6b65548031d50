// The frame's part in opening and closing: the view and the side panels
// belong to the document shown, so they follow it.
import { closeDocument, onDocumentOpening } from '@/document/opening';
import { ViewStore } from '@/viewer/ViewStore';

/** Closes the document (after the unsaved-stamps guard) and its side panels. */
export async function closeDocumentAndPanels(): Promise<void> {
  if (!(await closeDocument())) return;
  ViewStore.setSigning(false);
  ViewStore.setAI(false);
}

/** A document opened anew starts at its first page in the default zoom. */
export function resetViewOnOpening(): () => void {
  return onDocumentOpening(() => ViewStore.reset());
}
