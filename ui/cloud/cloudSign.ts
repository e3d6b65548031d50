// Signing the open cloud document in the service with the organization's
// signature assets: one request per asset, strictly in sequence, each with
// the revision the previous one returned.
import type { LocalizedText } from '@/foundation/i18n';
import { runBusy, showToast } from '@/foundation/kit';
import { DocumentStore } from '@/document/DocumentStore';
import type { Stamp } from '@/document/types';
import { ViewStore } from '@/viewer/ViewStore';
import { apiErrorText } from './api';
import { noteVersion, openCloudOrigin, reloadCloudDocument, VERSION_NOT_LOADED } from './documents';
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

/** Every stamp is an organization signature: the service signs only those,
 *  and a version others sign must not lack what the user placed. */
export function canSignInCloud(stamps: readonly Stamp[]): boolean {
  return stamps.length > 0 && stamps.every((s) => !!s.assetId);
}

export async function cloudSign(): Promise<void> {
  const origin = openCloudOrigin();
  const { file, stamps } = DocumentStore.get();
  if (!origin || !file || !canSignInCloud(stamps)) return;
  await runBusy(SIGNING, async () => {
    const signed = new Set<string>();
    let last: CloudDocument | null = null;
    let failure: { error: unknown } | null = null;
    try {
      let revision: CloudId = origin.revision;
      for (const group of groupByAsset(stamps)) {
        last = await signDocument(origin.documentId, {
          revision,
          asset_id: group.assetId,
          placements: group.placements,
        });
        noteVersion(origin.documentId, last.revision);
        signed.add(group.assetId);
        revision = last.revision;
      }
    } catch (error) {
      console.warn('cloud sign:', error);
      failure = { error };
    }
    if (failure !== null) showToast('error', SIGN_FAILED, { body: apiErrorText(failure.error) });
    if (!last) return;
    // What was signed is in the service's newest version, so that is what is
    // shown (and signed next); the stamps not yet signed are placed on it again.
    let shown: Stamp[] | null = null;
    let notShown: { error: unknown } | null = null;
    try {
      shown = await reloadCloudDocument(last, (s) => !signed.has(s.assetId!));
    } catch (error) {
      console.warn('cloud sign: reload:', error);
      notShown = { error };
    }
    // Signed is signed, whether or not the new version could be shown here.
    if (failure === null) {
      if (shown) ViewStore.setSigning(false);
      showToast('success', SIGNED, { body: SIGNED_BODY });
    }
    if (notShown !== null) showToast('error', VERSION_NOT_LOADED, { body: apiErrorText(notShown.error) });
  });
}
