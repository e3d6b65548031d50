// The cloud session: sign-in with an optional second factor, the chosen
// organization, and a token kept in the desktop keyring across restarts.
import { platform } from '@/foundation/platform';
import { createStore } from '@/foundation/store';
import { ApiError, apiGet, apiPost, onUnauthorized, setSessionToken } from './api';
import { isMfaChallenge, type Account, type CloudId, type LoginAnswer, type MfaChallenge, type Session } from './records';

export type AuthPhase = 'restoring' | 'signed-in' | 'signed-out';

export interface AuthState {
  phase: AuthPhase;
  me: Account | null;
  /** The last restore could not reach the server. */
  offline: boolean;
}

export const TOKEN_KEY = 'session-token';

const store = createStore<AuthState>({
  phase: platform.cloud ? 'restoring' : 'signed-out',
  me: null,
  offline: false,
});

// A malformed answer must not take the screens down: the fields they read
// are made sure of, everything else travels along.
function accountOf(answer: unknown): Account {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Partial<Account>;
  const user = (a.user && typeof a.user === 'object' ? a.user : {}) as Partial<Account['user']>;
  return {
    ...a,
    user: { ...user, name: typeof user.name === 'string' ? user.name : '', email: typeof user.email === 'string' ? user.email : '' },
    tenants: Array.isArray(a.tenants)
      ? a.tenants.filter((t) => t && typeof t === 'object').map((t) => ({ ...t, name: typeof t.name === 'string' ? t.name : '' }))
      : [],
  };
}

// The token of the session this store holds (also the API client's), and a
// count of the sessions begun or ended, so that work started for one session
// never lands on the next.
let held: string | null = null;
let sessions = 0;

function hold(token: string | null): void {
  held = token;
  sessions++;
  setSessionToken(token);
}

async function establish(answer: Session): Promise<void> {
  const { session_token: token, ...rest } = answer ?? ({} as Session);
  if (typeof token !== 'string' || !token) throw new Error('sign-in: the answer carries no session');
  const account = accountOf(rest);
  hold(token);
  try {
    await platform.secrets.set(TOKEN_KEY, token);
  } catch (error) {
    // The session works for this run; the next start won't find it.
    console.warn('keychain:', error);
  }
  store.set({ phase: 'signed-in', me: account, offline: false });
}

async function signOutLocally(): Promise<void> {
  hold(null);
  store.set({ phase: 'signed-out', me: null, offline: false });
  try {
    await platform.secrets.remove(TOKEN_KEY);
  } catch {
    // Nothing more to do: the token is gone from this run.
  }
}

// A rejected token ends its own session only: a 401 to an older session's
// request (a slow restore, say) must not sign out the one begun since.
let ending: { token: string; done: Promise<void> } | null = null;
function endSession(token: string): Promise<void> {
  if (ending?.token === token && held !== token) return ending.done;
  if (token !== held) return Promise.resolve();
  ending = { token, done: signOutLocally() };
  return ending.done;
}

export const AuthStore = {
  ...store,

  async restore(): Promise<void> {
    if (!platform.cloud) {
      store.set({ phase: 'signed-out' });
      return;
    }
    // A sign-in or sign-out while this runs is newer, and stands.
    const begun = sessions;
    let token: string | null = null;
    try {
      token = await platform.secrets.get(TOKEN_KEY);
    } catch {
      token = null;
    }
    if (sessions !== begun) return;
    if (!token) {
      store.set({ phase: 'signed-out' });
      return;
    }
    if (token !== held) hold(token);
    store.set({ phase: 'restoring' });
    try {
      const me = accountOf(await apiGet<Account>('/auth/me'));
      if (held === token) store.set({ phase: 'signed-in', me, offline: false });
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) await endSession(token);
      // The token stays, so Retry can try it again.
      else if (held === token) store.set({ phase: 'signed-out', me: null, offline: true });
    }
  },

  /** The challenge when the account asks for a second factor; otherwise signed in. */
  async login(email: string, password: string): Promise<MfaChallenge | undefined> {
    const answer = await apiPost<LoginAnswer>('/auth/login', { email, password });
    if (isMfaChallenge(answer)) return answer;
    await establish(answer);
    return undefined;
  },

  async verifyMfa(mfaToken: string, code: string): Promise<void> {
    const answer = await apiPost<Session>('/auth/mfa', { mfa_token: mfaToken, code: code.replace(/\s+/g, '') });
    await establish(answer);
  },

  async switchTenant(tenantId: CloudId): Promise<void> {
    const me = accountOf(await apiPost<Account>('/auth/tenant', { tenant_id: tenantId }));
    store.set({ me });
  },

  async logout(): Promise<void> {
    if (store.get().phase === 'signed-in') {
      try {
        await apiPost('/auth/logout', {});
      } catch {
        // Signed out here whatever the server says.
      }
    }
    await signOutLocally();
  },
};

// Any 401 to a request made with the session's token ends it at once.
onUnauthorized((token) => void endSession(token));

/** Signed in with an organization: every cloud feature asks this. */
export function hasOrganization(state: AuthState): boolean {
  return state.phase === 'signed-in' && !!state.me && state.me.tenant_id != null && state.me.tenant_id !== '';
}

export interface SignInPromptState {
  open: boolean;
  /** The action to resume once signed in with an organization. */
  then: null | 'send';
}

export const SignInPrompt = createStore<SignInPromptState>({ open: false, then: null });
