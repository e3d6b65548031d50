import qrcode from 'qrcode-generator';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { platform } from '@/foundation/platform';
import {
  cancelCaptureSession,
  captureQrSvg,
  createCaptureSession,
  formatCountdown,
  pollCaptureSession,
  type CaptureSession,
} from './captureProtocol';

const BASE = 'https://capture.test';
const session: CaptureSession = { id: 'a/b?c', pollKey: 'pk1', url: 'https://capture.test/c/x', expiresAt: 0 };

function answer(status: number, body?: unknown) {
  return vi.spyOn(platform, 'fetch').mockResolvedValue(
    new Response(body === undefined ? null : typeof body === 'string' ? body : JSON.stringify(body), { status }),
  );
}

afterEach(() => vi.restoreAllMocks());

describe('capture protocol', () => {
  it('creates a session in the interface language and sets its deadline from the arrival time', async () => {
    const fetch = answer(201, { id: 's1', poll_key: 'k', url: 'https://p/c/s1#z', expires_in: 600 });
    expect(await createCaptureSession('en', BASE, () => 1000)).toEqual({
      id: 's1',
      pollKey: 'k',
      url: 'https://p/c/s1#z',
      expiresAt: 601_000,
    });
    const [address, init] = fetch.mock.calls[0];
    expect(address).toBe(`${BASE}/api/capture`);
    // Only the content type: no cloud headers, and no time limit of its own.
    expect(init).toEqual({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"lang":"en"}' });
  });

  it.each([
    [503, { id: 's' }, 'capture: HTTP 503'],
    [200, { id: 's', poll_key: 'k', url: 'u' }, 'capture: malformed answer'],
    [200, { id: 5, poll_key: 'k', url: 'u', expires_in: 1 }, 'capture: malformed answer'],
  ])('refuses a create answer %i %j', async (status, body, message) => {
    answer(status, body);
    await expect(createCaptureSession('he', BASE)).rejects.toThrow(message);
  });

  it.each([
    [410, '', { status: 'expired' }],
    [200, { status: 'waiting' }, { status: 'waiting' }],
    [200, { status: 'ready', image: 'data:image/png;base64,AAA' }, { status: 'ready', image: 'data:image/png;base64,AAA' }],
    [200, { status: 'ready', image: 'data:image/jpeg;base64,AAA' }, { status: 'waiting' }],
    [200, { status: 'ready', image: 'data:image/png,AAA' }, { status: 'waiting' }],
    [200, { status: 'ready' }, { status: 'waiting' }],
    [202, null, { status: 'waiting' }],
  ])('reads a poll answer %i %j', async (status, body, result) => {
    answer(status, body);
    expect(await pollCaptureSession(session, BASE)).toEqual(result);
  });

  it('fails a poll on any other status or a body that is not JSON', async () => {
    answer(401, { error: 'x' });
    await expect(pollCaptureSession(session, BASE)).rejects.toThrow('capture poll: HTTP 401');
    answer(200, '<html>');
    await expect(pollCaptureSession(session, BASE)).rejects.toThrow();
  });

  it('polls and cancels with the poll key, keeping the id inside one path segment', async () => {
    const fetch = answer(200, { status: 'waiting' });
    await pollCaptureSession(session, BASE);
    cancelCaptureSession(session, BASE);
    expect(fetch.mock.calls).toEqual([
      [`${BASE}/api/capture/a%2Fb%3Fc`, { headers: { Authorization: 'Bearer pk1' } }],
      [`${BASE}/api/capture/a%2Fb%3Fc`, { method: 'DELETE', headers: { Authorization: 'Bearer pk1' } }],
    ]);
  });

  it('ignores a cancel that fails', async () => {
    vi.spyOn(platform, 'fetch').mockRejectedValue(new TypeError('offline'));
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    cancelCaptureSession(session, BASE);
    await new Promise((r) => setTimeout(r, 10));
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it('draws the QR code of the address exactly: level M, one quiet module, the stated colours', () => {
    const url = 'https://capture.test/c/Zx_9#key-ü';
    const svg = captureQrSvg(url);
    const reference = qrcode(0, 'M');
    reference.addData(String.fromCharCode(...new TextEncoder().encode(url)), 'Byte');
    reference.make();
    const n = reference.getModuleCount();
    expect(svg).toContain(`viewBox="0 0 ${n + 2} ${n + 2}"`);
    expect(svg).toContain('fill="#ffffff"');
    expect(svg).toContain('fill="#181c27"');
    const dark = new Set([...svg.matchAll(/M(\d+) (\d+)h1/g)].map((m) => `${+m[2] - 1},${+m[1] - 1}`));
    const expected = new Set<string>();
    for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) if (reference.isDark(r, c)) expected.add(`${r},${c}`);
    expect(dark).toEqual(expected);
  });

  it.each([
    [605_000, 0, '10:05'],
    [545_400, 0, '9:05'],
    [1_499, 0, '0:01'],
    [1_000, 5_000, '0:00'],
  ])('counts down to %i from %i as %s', (expiresAt, clock, shown) => {
    expect(formatCountdown(expiresAt, clock)).toBe(shown);
  });
});
