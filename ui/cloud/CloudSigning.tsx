// What the signing panel shows for a signable cloud document while signed in:
// the organization's signatures to place, and "Sign in Quillo".
import { useEffect, useState } from 'react';
import { Cloud } from 'lucide-react';
import { loadImage } from '@/foundation/helpers';
import { BusyStore, Button, Spinner } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import type { ArmedItem, StampKind } from '@/document/types';
import { ViewStore } from '@/viewer/ViewStore';
import { SignatureTile, type SigningPanelCloud } from '@/signatures/SigningPanel';
import { isSameArmed, toggleArmed } from '@/signatures/signing';
import { apiErrorText } from './api';
import { AuthStore } from './AuthStore';
import { canSignInCloud, cloudSign } from './cloudSign';
import { listSignatureAssets } from './endpoints';
import type { SignatureAsset } from './records';

const T = {
  organization: { he: 'חתימות הארגון ב-Quillo', en: 'Organization signatures' },
  empty: {
    he: 'אין עדיין חתימות שמורות בארגון. אפשר להוסיף אותן באתר של Quillo.',
    en: 'No saved signatures in the organization yet — add them on the Quillo website.',
  },
  sign: { he: 'חתימה ב-Quillo', en: 'Sign in Quillo' },
  onlyOrganization: {
    he: 'ב-Quillo נחתמות רק חתימות הארגון. כדי לחתום עם חתימות מהמחשב, שמרו עותק.',
    en: 'Quillo signs with organization signatures only. To use your own, save a copy.',
  },
} satisfies Record<string, LocalizedText>;

export const ASSET_TYPE_LABELS: Record<string, LocalizedText> = {
  personal_signature: { he: 'חתימה אישית', en: 'Personal signature' },
  short_signature: { he: 'חתימה מקוצרת', en: 'Short signature' },
  initials: { he: 'ראשי תיבות', en: 'Initials' },
  company_signature: { he: 'חתימת חברה', en: 'Company signature' },
  company_stamp: { he: 'חותמת חברה', en: 'Company stamp' },
  seal: { he: 'חותמת', en: 'Seal' },
};

export function assetKind(type: string): StampKind {
  if (type.includes('stamp') || type === 'seal') return 'stamp';
  if (type === 'initials') return 'initials';
  return 'signature';
}

export interface ShownAsset extends SignatureAsset {
  ratio: number;
}

export function assetItem(asset: ShownAsset): ArmedItem {
  return { kind: assetKind(asset.type), image: asset.image, ratio: asset.ratio, assetId: String(asset.id), label: asset.name };
}

async function withRatio(asset: SignatureAsset): Promise<ShownAsset> {
  try {
    const img = await loadImage(asset.image);
    const ratio = img.naturalWidth / img.naturalHeight;
    return { ...asset, ratio: Number.isFinite(ratio) && ratio > 0 ? ratio : 3 };
  } catch {
    return { ...asset, ratio: 3 };
  }
}

/** The cloud condition: a signable cloud document while signed in. */
function useCloudCondition(): boolean {
  const signable = useStore(DocumentStore, (s) => s.file?.origin.kind === 'cloud' && s.file.origin.signable);
  const signedIn = useStore(AuthStore, (s) => s.phase === 'signed-in');
  return signable && signedIn;
}

function OrganizationSignatures() {
  const t = useLocalize();
  const placing = useStore(ViewStore, (s) => s.placing);
  const [assets, setAssets] = useState<ShownAsset[] | null>(null);
  const [error, setError] = useState<LocalizedText | null>(null);

  // Fetched each time the section appears; a late answer is dropped.
  useEffect(() => {
    let cancelled = false;
    setAssets(null);
    setError(null);
    (async () => {
      try {
        const listed = await listSignatureAssets();
        const shown = await Promise.all(listed.map(withRatio));
        if (!cancelled) setAssets(shown);
      } catch (e) {
        if (!cancelled) setError(apiErrorText(e));
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  return (
    <section className="q-panel-section" data-organization-signatures="">
      <h3 className="q-panel-heading">
        <Cloud size={14} aria-hidden /> {t(T.organization)}
      </h3>
      {error ? (
        <p className="q-panel-error">{t(error)}</p>
      ) : !assets ? (
        <Spinner size={16} />
      ) : assets.length === 0 ? (
        <p className="q-panel-note">{t(T.empty)}</p>
      ) : (
        <div className="q-grid">
          {assets.map((asset) => {
            const item = assetItem(asset);
            const label = ASSET_TYPE_LABELS[asset.type];
            return (
              <SignatureTile
                key={String(asset.id)}
                image={asset.image}
                name={asset.name}
                sub={label ? t(label) : undefined}
                active={isSameArmed(placing, item)}
                onClick={() => ViewStore.arm(toggleArmed(ViewStore.get().placing, item))}
              />
            );
          })}
        </div>
      )}
    </section>
  );
}

function SignInQuillo() {
  const t = useLocalize();
  const stamps = useStore(DocumentStore, (s) => s.stamps);
  const busy = useStore(BusyStore, (s) => s.busy !== null);
  const foreign = stamps.some((s) => !s.assetId);
  return (
    <>
      <Button
        variant="primary"
        size="lg"
        className="q-wide"
        icon={Cloud}
        label={T.sign}
        disabled={!canSignInCloud(stamps)}
        loading={busy}
        onClick={() => void cloudSign()}
      />
      {foreign && <p className="q-panel-note">{t(T.onlyOrganization)}</p>}
    </>
  );
}

/** The signing panel's cloud parts, or null when the cloud condition is false. */
export function useCloudSigning(): SigningPanelCloud | null {
  const condition = useCloudCondition();
  if (!condition) return null;
  return { organization: <OrganizationSignatures />, signAction: <SignInQuillo /> };
}
