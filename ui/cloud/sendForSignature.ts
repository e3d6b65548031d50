// Sending a document for others to sign continues on the service's web site,
// at the server address in use (the one the user chose, or the build's): the
// document goes up to the organization first unless it is already there as is.
import { askConfirm, showToast } from '@/foundation/kit';
import type { LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { DocumentStore } from '@/document/DocumentStore';
import { ViewStore } from '@/viewer/ViewStore';
import { openInBrowser } from './api';
import { AuthStore, hasOrganization, SignInPrompt } from './AuthStore';
import { runCloudTask, UPLOADING, uploadOpenDocument } from './documents';
import type { CloudId } from './records';
import { ServerStore } from './ServerStore';

const NEW_COPY_TITLE: LocalizedText = { he: 'להעלות עותק חדש?', en: 'Upload a new copy?' };
const NEW_COPY_BODY: LocalizedText = {
  he: 'מה שהוספתם כאן עוד לא נמצא במסמך ב-Quillo. כדי לשלוח אותו לחתימה יחד עם התוספות, הוא יעלה ל-Quillo כמסמך חדש.',
  en: "What you placed here isn't in the document in Quillo yet. To send it with your additions, it goes up to Quillo as a new document.",
};
const NEW_COPY_CONFIRM: LocalizedText = { he: 'העלאה ושליחה', en: 'Upload and send' };
const SENT: LocalizedText = { he: 'המסמך ב-Quillo — ממשיכים בדפדפן', en: 'The document is in Quillo — continue in your browser' };
const SENT_BODY: LocalizedText = { he: 'בוחרים שם את החותמים ושולחים', en: 'Choose the signers there and send' };
const OPEN_AGAIN: LocalizedText = { he: 'פתיחה שוב', en: 'Open again' };
const SEND_FAILED: LocalizedText = { he: 'ההעלאה ל-Quillo נכשלה', en: "Couldn't upload to Quillo" };
const PAGE_NOT_OPENED: LocalizedText = { he: 'המסמך ב-Quillo, אבל דף השליחה לא נפתח', en: "The document is in Quillo, but the send page didn't open" };

/** What to do when the browser could not be handed the send page: open it there by hand. */
function pageNotOpenedBody(address: string): LocalizedText {
  // The address stays left to right inside the Hebrew sentence.
  return { he: `פתחו בדפדפן את \u2066${address}\u2069 ובחרו שם את החותמים`, en: `Open ${address} in your browser to choose the signers` };
}

export function sendPageAddress(server: string, id: CloudId): string {
  return `${server}/documents/${id}?send=1`;
}

export async function sendForSignature(): Promise<void> {
  const { file, stamps } = DocumentStore.get();
  if (!file) return;
  const server = ServerStore.get().server;

  if (!platform.cloud) {
    await openInBrowser(server);
    showToast('info', { he: 'ממשיכים ב-Quillo', en: 'Continue in Quillo' }, {
      body: { he: 'העלו שם את הקובץ ושלחו אותו לחתימה', en: 'Upload the file there and send it for signature' },
    });
    return;
  }

  const auth = AuthStore.get();
  if (!hasOrganization(auth)) {
    SignInPrompt.set({ open: true, then: 'send' });
    return;
  }

  const origin = file.origin;
  const ours = origin.kind === 'cloud' && origin.tenantId === auth.me!.tenant_id;
  let existing: CloudId | null = null;
  if (ours && stamps.length === 0) existing = origin.documentId;
  else if (ours) {
    const yes = await askConfirm(NEW_COPY_TITLE, { body: NEW_COPY_BODY, confirm: NEW_COPY_CONFIRM });
    if (!yes) return;
  }

  await runCloudTask(UPLOADING, SEND_FAILED, 'send:', async () => {
    const id = existing ?? (await uploadOpenDocument()).id;
    ViewStore.setSigning(false);
    const address = sendPageAddress(server, id);
    try {
      await platform.openUrl(address);
    } catch (error) {
      // The document is in place (uploaded or not); only the hand-over failed.
      console.warn('send page:', error);
      showToast('error', PAGE_NOT_OPENED, { body: pageNotOpenedBody(address), ms: 12000 });
      return;
    }
    showToast('success', SENT, {
      body: SENT_BODY,
      ms: 8000,
      action: { label: OPEN_AGAIN, run: () => void openInBrowser(address) },
    });
  });
}
