// Signing the open cloud document in the service with the organization's
// signature assets: one request per asset, strictly in sequence, each with
// the revision the previous one returned.
import type { LocalizedText } from '@/foundation/i18n';
import { showToast } from '@/foundation/kit';
import { DocumentStore } from '@/document/DocumentStore';
import type { Stamp } from '@/document/types';
import { ViewStore } from '@/viewer/ViewStore';
import { openCloudOrigin, reloadCloudDocument, runCloudTask } from './documents';
import { signDocument } from './endpoints';
import type { CloudDocument, CloudId, Placement } from './records';

export const SIGNING: LocalizedText = { he: 'חותם ב-Quillo…', en: 'Signing in Quillo…' };
const SIGNED: LocalizedText = { he: 'המסמך נחתם ב-Quillo', en: 'Signed in Quillo' };
const SIGNED_BODY: LocalizedText = { he: 'נשמרה גרסה חדשה של המסמך', en: 'A new version of the document was saved' };
const SIGN_FAILED: LocalizedText = { he: 'החתימה נכשלה', en: "Couldn't sign" };

/** Two decimals, halves going up. */
export function roundPlacement(value: number): number {
  return Math.floor(value * 100 + 0.5) / 100;
}

export interface AssetGroup {
  assetId: string;
  placements: Placement[];
}

/** Groups in the order of each asset's first stamp; stamps in placing order within a group. */
export function groupByAsset(stamps: readonly Stamp[]): AssetGroup[] {
  const groups = new Map<string, Placement[]>();
  for (const s of stamps) {
    if (!s.assetId) continue;
    const list = groups.get(s.assetId) ?? [];
    list.push({
      page: s.page,
      x: roundPlacement(s.x),
      y: roundPlacement(s.y),
      width: roundPlacement(s.width),
      height: roundPlacement(s.height),
    });
    groups.set(s.assetId, list);
  }
  return [...groups].map(([assetId, placements]) => ({ assetId, placements }));
}

/** At least one stamp is an organization signature. The others (text boxes,
 *  this computer's signatures) stay placed for a locally saved copy. */
export function canSignInCloud(stamps: readonly Stamp[]): boolean {
  return stamps.some((s) => !!s.assetId);
}

export async function cloudSign(): Promise<void> {
  const origin = openCloudOrigin();
  const { file, stamps } = DocumentStore.get();
  if (!origin || !file || !canSignInCloud(stamps)) return;
  await runCloudTask(SIGNING, SIGN_FAILED, 'cloud sign:', async () => {
    let revision: CloudId = origin.revision;
    let last: CloudDocument | null = null;
    for (const group of groupByAsset(stamps)) {
      last = await signDocument(origin.documentId, {
        revision,
        asset_id: group.assetId,
        placements: group.placements,
      });
      revision = last.revision;
    }
    // The organization's stamps are in the pages now and are not placed
    // again; the user's own stay placed, to be burned into a saved copy.
    const local = await reloadCloudDocument(last!, (s) => !s.assetId);
    if (local.length === 0) ViewStore.setSigning(false);
    showToast('success', SIGNED, { body: SIGNED_BODY });
  });
}
