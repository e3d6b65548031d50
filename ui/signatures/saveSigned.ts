import { saveDocument } from '@/document/saving';
import { ViewStore } from '@/viewer/ViewStore';

/** Saves the document; the signing panel goes away once the signed copy is
 *  the open document with nothing left to place. */
export async function saveAndFinishSigning(): Promise<void> {
  if (await saveDocument()) ViewStore.setSigning(false);
}
