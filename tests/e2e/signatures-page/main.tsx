// Test-only page: mounts the signature components alone so browser tests can
// drive them before (and apart from) the application frame. Never shipped.
import '@/foundation/fonts.css';
import '@/foundation/theme.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { ConfirmHost, ToastHost, ToastStore } from '@/foundation/kit';
import { bindDocumentLanguage, setLang } from '@/foundation/i18n';
import { DocumentStore } from '@/document/DocumentStore';
import { ViewStore } from '@/viewer/ViewStore';
import { SignaturePad, type SignaturePadHandle } from '@/signatures/SignaturePad';
import { SignatureDialog } from '@/signatures/SignatureDialog';
import { SignatureLibrary, type SavedSignature } from '@/signatures/SignatureLibrary';
import { SigningPanel } from '@/signatures/SigningPanel';
import { PhoneCapture } from '@/signatures/PhoneCaptureTab';

const params = new URLSearchParams(location.search);
bindDocumentLanguage();

const t = window as unknown as Record<string, unknown>;
t.stores = { SignatureLibrary, DocumentStore, ViewStore, ToastStore };
t.setLang = setLang;
t.ink = [] as boolean[];

function PadPage() {
  const [color, setColor] = useState('#1b2b6b');
  t.setColor = setColor;
  return (
    <div style={{ width: 500, margin: 20 }}>
      <SignaturePad
        ref={(h: SignaturePadHandle | null) => {
          t.pad = h;
        }}
        color={color}
        height={Number(params.get('height') ?? 200)}
        onInk={(v) => (t.ink as boolean[]).push(v)}
      />
    </div>
  );
}

// Stands in for the phone capture panel: hands over a small image on request.
function PhoneStandIn({ onReceived }: { onReceived: (image: { image: string; ratio: number }) => void }) {
  return (
    <button
      type="button"
      data-phone-deliver=""
      onClick={() => {
        const c = document.createElement('canvas');
        c.width = 40;
        c.height = 20;
        c.getContext('2d')!.fillRect(5, 5, 30, 10);
        onReceived({ image: c.toDataURL('image/png'), ratio: 2 });
      }}
    >
      deliver
    </button>
  );
}

function DialogPage() {
  const [open, setOpen] = useState(true);
  t.openDialog = () => setOpen(true);
  t.created ??= [] as SavedSignature[];
  return (
    <SignatureDialog
      phoneCapture={params.get('phone') === 'live' ? PhoneCapture : PhoneStandIn}
      open={open}
      onClose={() => setOpen(false)}
      onCreated={(r) => (t.created as SavedSignature[]).push(r)}
    />
  );
}


function PanelPage() {
  return (
    <div style={{ display: 'flex', height: '100vh', justifyContent: 'flex-end' }}>
      <SigningPanel />
    </div>
  );
}

const view = params.get('view');
createRoot(document.getElementById('root')!).render(
  <>
    {view === 'pad' ? <PadPage /> : view === 'dialog' ? <DialogPage /> : <PanelPage />}
    <ToastHost />
    <ConfirmHost />
  </>,
);
