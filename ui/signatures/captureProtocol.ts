// The phone-capture service's protocol: create a one-time session, poll it
// until the phone has sent its signature, cancel it when nobody waits any more.
// The service needs no account: no cloud headers, no cloud error type, and no
// time limit of its own on the requests.
import qrcode from 'qrcode-generator';
import { BUILD } from '@/foundation/buildSettings';
import type { Lang } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';

export interface CaptureSession {
  id: string;
  /** Bearer key for polling and cancelling this session. */
  pollKey: string;
  /** The address the phone opens; the QR code carries exactly this. */
  url: string;
  /** Local deadline, in milliseconds since 1970. */
  expiresAt: number;
}

export type CapturePoll = { status: 'ready'; image: string } | { status: 'waiting' } | { status: 'expired' };

const PNG_DATA_URL = 'data:image/png;base64,';

function sessionAddress(session: CaptureSession, base: string): string {
  // The id comes from the service; encoded so it can only ever name one path segment.
  return `${base}/api/capture/${encodeURIComponent(session.id)}`;
}

const bearer = (session: CaptureSession) => ({ Authorization: `Bearer ${session.pollKey}` });

export async function createCaptureSession(
  lang: Lang,
  base: string = BUILD.captureUrl,
  now: () => number = Date.now,
): Promise<CaptureSession> {
  const res = await platform.fetch(`${base}/api/capture`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ lang }),
  });
  if (!res.ok) throw new Error(`capture: HTTP ${res.status}`);
  const body = (await res.json()) as Record<string, unknown> | null;
  const arrived = now();
  const { id, poll_key: pollKey, url, expires_in: expiresIn } = body ?? {};
  if (
    typeof id !== 'string' || id === '' ||
    typeof pollKey !== 'string' || pollKey === '' ||
    typeof url !== 'string' || url === '' ||
    typeof expiresIn !== 'number' || !Number.isFinite(expiresIn)
  ) {
    throw new Error('capture: malformed answer');
  }
  return { id, pollKey, url, expiresAt: arrived + expiresIn * 1000 };
}

export async function pollCaptureSession(session: CaptureSession, base: string = BUILD.captureUrl): Promise<CapturePoll> {
  const res = await platform.fetch(sessionAddress(session, base), { headers: bearer(session) });
  if (res.status === 410) return { status: 'expired' };
  if (!res.ok) throw new Error(`capture poll: HTTP ${res.status}`);
  const body = (await res.json()) as { status?: unknown; image?: unknown } | null;
  if (body?.status === 'ready' && typeof body.image === 'string' && body.image.startsWith(PNG_DATA_URL)) {
    return { status: 'ready', image: body.image };
  }
  return { status: 'waiting' };
}

/** Sent and forgotten: the session expires on its own if this never arrives. */
export function cancelCaptureSession(session: CaptureSession, base: string = BUILD.captureUrl): void {
  try {
    void platform.fetch(sessionAddress(session, base), { method: 'DELETE', headers: bearer(session) }).catch(() => {});
  } catch {
    // Nothing to do: the session runs out by itself.
  }
}

export const QR_DARK = '#181c27';
export const QR_LIGHT = '#ffffff';

/** The address as an SVG QR code: error correction M, a one-module quiet zone. */
export function captureQrSvg(url: string): string {
  const qr = qrcode(0, 'M');
  // The encoder keeps only the low byte of each character: hand it UTF-8.
  qr.addData(String.fromCharCode(...new TextEncoder().encode(url)), 'Byte');
  qr.make();
  const count = qr.getModuleCount();
  const size = count + 2;
  let path = '';
  for (let r = 0; r < count; r++) {
    for (let c = 0; c < count; c++) {
      if (qr.isDark(r, c)) path += `M${c + 1} ${r + 1}h1v1h-1z`;
    }
  }
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" shape-rendering="crispEdges">` +
    `<rect width="${size}" height="${size}" fill="${QR_LIGHT}"/>` +
    `<path d="${path}" fill="${QR_DARK}"/></svg>`
  );
}

/** Remaining time as m:ss, never below 0:00. */
export function formatCountdown(expiresAt: number, clock: number): string {
  const left = Math.max(0, Math.round((expiresAt - clock) / 1000));
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
}
