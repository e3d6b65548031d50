// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Handler = (path: string, body: unknown) => Response;
let handler: Handler;
const keyring = new Map<string, string>();
vi.mock('@/foundation/platform', () => ({
  platform: {
    kind: 'desktop',
    cloud: true,
    secrets: {
      get: async (k: string) => keyring.get(k) ?? null,
      set: async (k: string, v: string) => void keyring.set(k, v),
      remove: async (k: string) => void keyring.delete(k),
    },
    fetch: async (input: string, init: RequestInit) =>
      handler(new URL(input).pathname.replace('/api/v1', ''), init.body ? JSON.parse(init.body as string) : undefined),
    openUrl: async () => {},
  },
}));
const send = vi.fn();
vi.mock('./sendForSignature', () => ({ sendForSignature: () => send() }));

const { LanguageStore } = await import('@/foundation/i18n');
const { BusyStore, ToastStore } = await import('@/foundation/kit');
const { AuthStore, SignInPrompt } = await import('./AuthStore');
const { SignInPromptDialog } = await import('./SignInPromptDialog');
const { initials } = await import('./AccountMenu');
const { DocumentsCard } = await import('./DocumentsList');
const { AssistantPanel } = await import('./AssistantPanel');
const { AssistantStore } = await import('./AssistantStore');
const { CloudVersions } = await import('./documents');
const { DocumentStore } = await import('@/document/DocumentStore');

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const ACCOUNT = { user: { name: 'Omer Cohen', email: 'omer@x.example' }, tenants: [{ id: 7, name: 'Office' }] };

function type(input: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}
const q = <T extends Element>(selector: string) => document.body.querySelector<T>(selector);
const buttonNamed = (name: string) =>
  [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === name) as HTMLButtonElement;

let root: ReturnType<typeof createRoot>;
beforeEach(() => {
  LanguageStore.set({ lang: 'en' });
  AuthStore.set({ phase: 'signed-out', me: null, offline: false });
  SignInPrompt.set({ open: false, then: null });
  ToastStore.set({ items: [] });
  send.mockReset();
  keyring.clear();
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<SignInPromptDialog />));
});
afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = '';
});

describe('the sign-in prompt', () => {
  it('signs in with a second factor, asks for the organization, then closes and resumes sending', async () => {
    const sent: [string, unknown][] = [];
    handler = (path, body) => {
      sent.push([path, body]);
      if (path === '/auth/login') return json({ mfa_required: true, mfa_token: 'm1' });
      if (path === '/auth/mfa') return json({ ...ACCOUNT, tenant_id: '', session_token: 's1' });
      return json({ ...ACCOUNT, tenant_id: 7 });
    };
    act(() => SignInPrompt.set({ open: true, then: 'send' }));
    expect(q('[role=dialog] h2')!.textContent).toBe('Sign in to Quillo');
    expect(document.body.textContent).toContain('To send the document for others to sign, sign in to Quillo.');
    const submit = () => q<HTMLButtonElement>('[role=dialog] button[type=submit]')!;
    expect(submit().disabled).toBe(true);

    act(() => {
      type(q('input[name=email]')!, '  omer@x.example ');
      type(q('input[name=password]')!, ' pw ');
    });
    await act(async () => submit().click());
    await vi.waitFor(() => expect(q('input[name=code]')).not.toBeNull());
    expect(sent[0]).toEqual(['/auth/login', { email: 'omer@x.example', password: ' pw ' }]);
    expect(q<HTMLInputElement>('input[name=code]')!.value).toBe('');
    expect(submit().textContent).toBe('Verify');

    act(() => type(q('input[name=code]')!, '123 456'));
    await act(async () => submit().click());
    await vi.waitFor(() => expect(q('[role=dialog] h2')!.textContent).toBe('Choose an organization'));
    expect(sent[1]).toEqual(['/auth/mfa', { mfa_token: 'm1', code: '123456' }]);
    expect(send).not.toHaveBeenCalled();

    await act(async () => buttonNamed('OOffice').click());
    await vi.waitFor(() => expect(q('[role=dialog]')).toBeNull());
    expect(sent[2]).toEqual(['/auth/tenant', { tenant_id: 7 }]);
    expect(SignInPrompt.get()).toEqual({ open: false, then: null });
    expect(send).toHaveBeenCalledTimes(1);
  });

  it("shows the service's message for a wrong password, and Back keeps what was typed", async () => {
    handler = () => json({ code: 'invalid_credentials', message: 'Wrong e-mail or password' }, 401);
    act(() => SignInPrompt.set({ open: true, then: null }));
    act(() => {
      type(q('input[name=email]')!, 'a@b.example');
      type(q('input[name=password]')!, 'x');
    });
    await act(async () => q<HTMLButtonElement>('button[type=submit]')!.click());
    await vi.waitFor(() => expect(q('[role=alert]')?.textContent).toBe('Wrong e-mail or password'));
    expect(SignInPrompt.get().open).toBe(true);

    handler = () => json({ mfa_required: true, mfa_token: 'm2' });
    await act(async () => q<HTMLButtonElement>('button[type=submit]')!.click());
    await vi.waitFor(() => expect(q('input[name=code]')).not.toBeNull());
    act(() => buttonNamed('Back').click());
    expect(q<HTMLInputElement>('input[name=email]')!.value).toBe('a@b.example');
    expect(q<HTMLInputElement>('input[name=password]')!.value).toBe('x');
  });

  it('a sign-in answer without a session or with a malformed account neither signs in nor breaks the screen', async () => {
    act(() => SignInPrompt.set({ open: true, then: null }));
    act(() => {
      type(q('input[name=email]')!, 'a@b.example');
      type(q('input[name=password]')!, 'x');
    });
    handler = () => json({});
    await act(async () => q<HTMLButtonElement>('button[type=submit]')!.click());
    await vi.waitFor(() => expect(q('[role=alert]')?.textContent).toBe('Something went wrong — try again'));
    expect(AuthStore.get().phase).toBe('signed-out');

    handler = () => json({ session_token: 's', user: 'nobody', tenants: { 0: 'x' } });
    await act(async () => q<HTMLButtonElement>('button[type=submit]')!.click());
    await vi.waitFor(() => expect(q('[role=dialog] h2')!.textContent).toBe('Choose an organization'));
    expect(document.body.textContent).toContain("This account isn't in any active organization.");
  });

  it('closed by hand forgets what it was to resume', () => {
    act(() => SignInPrompt.set({ open: true, then: 'send' }));
    act(() => q<HTMLButtonElement>('[role=dialog] .q-modal-title button')!.click());
    expect(SignInPrompt.get()).toEqual({ open: false, then: null });
  });
});

describe('the documents card', () => {
  const TWO = { ...ACCOUNT, tenants: [{ id: 7, name: 'Office' }, { id: 8, name: 'Branch' }], tenant_id: 7 };
  const DOC = { id: 'd1', title: 'Lease', status: 'draft', revision: 'r1', updated_at: '2026-01-01T00:00:00Z' };

  it('keeps the list on a refused switch of organization and shows why in a toast', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    handler = (path) =>
      path === '/auth/tenant' ? json({ code: 'forbidden', message: 'Not a member any more' }, 403) : json([DOC]);
    AuthStore.set({ phase: 'signed-in', me: TWO });
    act(() => root.render(<DocumentsCard />));
    await vi.waitFor(() => expect(q('[data-document-id=d1]')).not.toBeNull());
    const select = q<HTMLSelectElement>('.q-cloud-org-select')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, '8');
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await vi.waitFor(() => expect(ToastStore.get().items.map((t) => [t.title.en, t.body?.en])).toEqual([["Couldn't switch the organization", 'Not a member any more']]));
    expect(q('[data-documents] [role=alert]')).toBeNull();
    expect(q('[data-document-id=d1]')).not.toBeNull();
    expect(AuthStore.get().me?.tenant_id).toBe(7);
    expect(q<HTMLSelectElement>('.q-cloud-org-select')!.value).toBe('7');
  });

  it('offers no switch of organization while a document opens', async () => {
    handler = () => json([DOC]);
    AuthStore.set({ phase: 'signed-in', me: TWO });
    act(() => root.render(<DocumentsCard />));
    expect(q<HTMLSelectElement>('.q-cloud-org-select')!.disabled).toBe(false);
    act(() => BusyStore.set({ busy: { he: 'מוריד', en: 'Downloading' } }));
    expect(q<HTMLSelectElement>('.q-cloud-org-select')!.disabled).toBe(true);
    act(() => BusyStore.set({ busy: null }));
  });
});

describe('the assistant panel', () => {
  it('offers Undo only on the fill whose version is the newest, and says why the others cannot be undone', () => {
    AuthStore.set({ phase: 'signed-in', me: { ...ACCOUNT, tenant_id: 7 } });
    DocumentStore.set({
      status: 'ready',
      file: {
        name: 'Lease.pdf',
        bytes: new Uint8Array(),
        origin: { kind: 'cloud', documentId: 'd1', revision: 'r3', signable: true, tenantId: 7, status: 'draft' },
      },
    });
    const applied = (id: string, version: number, seen: number) => ({
      id,
      question: id,
      state: 'done' as const,
      res: { answer: '', fills: [], missing: [] },
      fills: [],
      applied: { version, seen, fills: [{ page: 1, x: 0, y: 0, width: 10, height: 10, label: 'Name [___]', text: 'Dana' }] },
    });
    CloudVersions.set({ seen: { d1: { revision: 'r3', count: 2 } } });
    AssistantStore.set({ documentId: 'd1', entries: [applied('first', 2, 1), applied('second', 3, 2)] });
    act(() => root.render(<AssistantPanel />));
    const undo = () =>
      [...document.body.querySelectorAll<HTMLButtonElement>('.q-assistant-applied button')].filter((b) => b.textContent === 'Undo').map((b) => b.disabled);
    const notes = () => [...document.body.querySelectorAll('.q-assistant-undo-note')].map((n) => n.closest('.q-assistant-entry')!.querySelector('.q-assistant-question')!.textContent);
    expect(undo()).toEqual([true, false]);
    expect(notes()).toEqual(['first']);
    expect(document.body.querySelector('.q-assistant-undo-note')!.textContent).toBe("A newer version of the document was made since, so this can't be undone.");

    // A version made elsewhere (say, signing in Quillo) leaves nothing to undo.
    act(() => CloudVersions.set({ seen: { d1: { revision: 'r4', count: 3 } } }));
    expect(undo()).toEqual([true, true]);
    expect(notes()).toEqual(['first', 'second']);
    act(() => DocumentStore.close());
  });
});

describe('avatar initials', () => {
  it.each([
    ['Dana', 'D'],
    ['Dana Levi Cohen', 'DL'],
    ['  דנה   לוי ', 'דל'],
    ['', ''],
  ])('%j → %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});
