// A desktop-like platform for cloud store tests: cloud on, no keyring entry,
// and every request recorded and answered by the test, when it chooses to.
// Use as `vi.mock('@/foundation/platform', () => import('./testing/answeredPlatform'))`.
export type Answer = Response | Promise<Response>;
type Route = (path: string, body: unknown) => Answer;

export const sent: { path: string; body: unknown }[] = [];
let route: Route = (path) => {
  throw new Error(`no answer set for ${path}`);
};

/** Answers every following request with `next`. */
export function answerWith(next: Route): void {
  route = next;
}

export const platform = {
  kind: 'desktop',
  cloud: true,
  secrets: { get: async () => null, set: async () => {}, remove: async () => {} },
  fetch: async (input: string, init: RequestInit) => {
    const path = new URL(input).pathname.replace('/api/v1', '');
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
    sent.push({ path, body });
    return route(path, body);
  },
  log: () => {},
};
