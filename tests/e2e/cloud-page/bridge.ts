// A stand-in for the desktop shell's page bridge, so that the interface runs
// its desktop variant (cloud on) in Chromium: requests go to the test through
// `window.cloudFetch` (like the shell's HTTP client, outside the page's
// cross-origin rules), secrets live in memory and the opener records the
// addresses it was asked to open. Must be imported before anything that reads
// the platform.
import type { QuilloBridge } from '@/foundation/platform/types';

interface Wire {
  url: string;
  method: string;
  headers: [string, string][];
  body: string | null;
}
interface WireAnswer {
  status: number;
  headers: [string, string][];
  body: string;
}

declare global {
  interface Window {
    cloudFetch(request: Wire): Promise<WireAnswer>;
    opened: string[];
  }
}

const toBase64 = (bytes: Uint8Array) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
};
const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

const secrets = new Map<string, string>();
window.opened = [];

const bridge: QuilloBridge = {
  desktop: true,
  async invoke(name, args) {
    const a = (args ?? {}) as { key?: string; value?: string };
    if (name === 'secret_get') return secrets.get(a.key!) ?? null;
    if (name === 'secret_set') return void secrets.set(a.key!, a.value!);
    if (name === 'secret_delete') return void secrets.delete(a.key!);
    if (name === 'take_pending_files') return [];
    throw `unknown command ${name}`;
  },
  async facility(name, args) {
    if (name === 'opener.open_url') window.opened.push((args as { url: string }).url);
    return null;
  },
  async fetch(input, init) {
    const request = new Request(input, init);
    const body = request.method === 'GET' ? null : toBase64(new Uint8Array(await request.arrayBuffer()));
    const answer = await window.cloudFetch({ url: request.url, method: request.method, headers: [...request.headers], body });
    if (init?.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    const empty = answer.status === 204 || answer.status === 304;
    return new Response(empty ? null : fromBase64(answer.body), { status: answer.status, headers: answer.headers });
  },
  listen: () => () => {},
};
window.__QUILLO__ = bridge;
