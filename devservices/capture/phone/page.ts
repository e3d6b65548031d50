// The page a phone opens from the QR code, in the session's language. Its
// script and styles are separate files so the page can forbid inline code.
import { escapeHtml } from '../../http';
import type { Lang } from '../sessions';

/** ready: drawing allowed; used: a signature was already sent; expired: ended; unknown: no such session. */
export type PhonePageState = 'ready' | 'used' | 'expired' | 'unknown';

export const PHONE_TEXTS = {
  title: { he: 'חתימה מהטלפון', en: 'Sign on your phone' },
  heading: { he: 'חתמו באצבע', en: 'Sign with your finger' },
  hint: { he: 'ציירו את החתימה בתוך המסגרת ולחצו על שליחה', en: 'Draw your signature in the box, then tap Send' },
  undo: { he: 'ביטול קו', en: 'Undo' },
  clear: { he: 'ניקוי', en: 'Clear' },
  send: { he: 'שליחה', en: 'Send' },
  sending: { he: 'שולח…', en: 'Sending…' },
  sent: { he: 'החתימה נשלחה', en: 'Signature sent' },
  sentBody: {
    he: 'היא תופיע עכשיו במחשב. אפשר לסגור את הדף.',
    en: 'It now appears on your computer. You can close this page.',
  },
  expired: { he: 'הקוד פג תוקף', en: 'The code expired' },
  expiredBody: { he: 'צרו קוד חדש במחשב וסרקו אותו שוב.', en: 'Make a new code on your computer and scan it again.' },
  used: { he: 'הקוד כבר שומש', en: 'This code was already used' },
  usedBody: {
    he: 'כבר נשלחה חתימה עם הקוד הזה. לחתימה נוספת צרו קוד חדש במחשב.',
    en: 'A signature was already sent with this code. For another one, make a new code on your computer.',
  },
  invalid: { he: 'הקישור אינו תקין', en: 'This link is not valid' },
  invalidBody: { he: 'סרקו שוב את הקוד שמוצג במחשב.', en: 'Scan the code shown on your computer again.' },
  failed: {
    he: 'השליחה נכשלה — בדקו את החיבור ונסו שוב',
    en: 'Sending failed — check your connection and try again',
  },
  tooLarge: { he: 'החתימה גדולה מדי — נקו ונסו שוב', en: 'The signature is too large — clear it and try again' },
} as const;

// The heading and text of each page that has no pad to draw on.
const NOTICES = {
  used: ['used', 'usedBody'],
  expired: ['expired', 'expiredBody'],
  unknown: ['invalid', 'invalidBody'],
} as const satisfies Record<Exclude<PhonePageState, 'ready'>, readonly [keyof typeof PHONE_TEXTS, keyof typeof PHONE_TEXTS]>;

/** The page for one session; without a language (unknown session) both are shown. */
export function phonePage({ id, lang, state }: { id: string; lang?: Lang; state: PhonePageState }): string {
  const shown: Lang = lang ?? 'he';
  const pick = (key: keyof typeof PHONE_TEXTS) =>
    lang ? PHONE_TEXTS[key][lang] : `${PHONE_TEXTS[key].he} · ${PHONE_TEXTS[key].en}`;
  const texts = Object.fromEntries(Object.entries(PHONE_TEXTS).map(([k, v]) => [k, lang ? v[lang] : v.en]));
  // JSON inside a non-executed script element: '<' is escaped so it can never close the element.
  const json = JSON.stringify(texts).replace(/</g, '\\u003c');
  const notice =
    state === 'ready'
      ? ''
      : `<h1>${escapeHtml(pick(NOTICES[state][0]))}</h1><p>${escapeHtml(pick(NOTICES[state][1]))}</p>`;
  return `<!doctype html>
<html lang="${shown}" dir="${shown === 'he' ? 'rtl' : 'ltr'}" data-session="${escapeHtml(id)}" data-state="${state}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<meta name="referrer" content="no-referrer">
<title>${escapeHtml(pick('title'))}</title>
<link rel="stylesheet" href="/phone/pad.css">
</head>
<body>
<main class="sheet">
${
  state === 'ready'
    ? `<header>
  <h1>${escapeHtml(pick('heading'))}</h1>
  <p class="hint">${escapeHtml(pick('hint'))}</p>
</header>
<div class="pad" id="pad"><canvas id="canvas"></canvas><div class="line"></div></div>
<p class="message" id="message" role="alert" hidden></p>
<div class="tools">
  <button type="button" id="undo" disabled>${escapeHtml(pick('undo'))}</button>
  <button type="button" id="clear" disabled>${escapeHtml(pick('clear'))}</button>
  <button type="button" id="send" class="primary" disabled>${escapeHtml(pick('send'))}</button>
</div>
<section class="notice" id="done" hidden></section>`
    : `<section class="notice">${notice}</section>`
}
</main>
<script type="application/json" id="texts">${json}</script>
${state === 'ready' ? '<script src="/phone/pad.js"></script>' : ''}
</body>
</html>
`;
}
