import { useEffect, useRef, useState } from 'react';
import { RefreshCw, Smartphone } from 'lucide-react';
import { BUILD } from '@/foundation/buildSettings';
import { Button, Spinner } from '@/foundation/kit';
import { isPlaceholderAddress } from '@/foundation/serviceAddress';
import { useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import {
  cancelCaptureSession,
  captureQrSvg,
  createCaptureSession,
  formatCountdown,
  pollCaptureSession,
  type CaptureSession,
} from './captureProtocol';
import { trimReceivedSignature, type StampImage } from './rasterize';
import './phoneCapture.css';

const POLL_EVERY_MS = 2000;
const CLOCK_EVERY_MS = 1000;

const T = {
  expired: { he: 'הקוד פג תוקף', en: 'The code expired' },
  failed: {
    he: 'לא ניתן ליצור קוד כרגע — בדקו את החיבור לאינטרנט',
    en: "Couldn't create a code — check your internet connection",
  },
  unreadable: {
    he: 'לא ניתן לקרוא את החתימה שהגיעה — נסו שוב עם קוד חדש',
    en: "The signature that arrived couldn't be read — try again with a new code",
  },
  newCode: { he: 'קוד חדש', en: 'New code' },
  scan: { he: 'סרקו את הקוד עם המצלמה של הטלפון', en: "Scan the code with your phone's camera" },
  sign: { he: 'חתמו באצבע ושלחו', en: 'Sign with your finger and send' },
  appears: { he: 'החתימה תופיע כאן, שקופה ומוכנה להצבה', en: 'It appears here, transparent and ready to place' },
  waiting: { he: 'ממתין לחתימה מהטלפון…', en: 'Waiting for your phone…' },
  note: {
    he: 'הקוד תקף ל-10 דקות ולשימוש אחד. החתימה נמחקת מהשרת מיד כשהיא מגיעה לכאן.',
    en: 'The code works once, for 10 minutes. The signature is deleted from the server as soon as it arrives here.',
  },
} satisfies Record<string, LocalizedText>;

const NO_SERVICE: LocalizedText = {
  he: 'בעותק הזה של Quillo לא הוגדר שירות לחתימה מהטלפון — אפשר לצייר את החתימה, להקליד אותה או לבחור תמונה שלה.',
  en: 'This copy of Quillo has no phone-signing service set up — draw the signature, type it or choose a picture of it.',
};

type Phase =
  | { phase: 'starting' }
  | { phase: 'waiting'; session: CaptureSession; svg: string }
  | { phase: 'failed'; text?: LocalizedText }
  | { phase: 'expired' };

/** The From phone tab: a one-time capture session shown as a QR code, polled
 *  until the phone's signature arrives, which is handed over cropped to its ink. */
export function PhoneCapture(props: { onReceived: (image: StampImage) => void }) {
  const t = useLocalize();
  // Built without a capture service: there is nobody to ask, and no connection to blame.
  if (isPlaceholderAddress(BUILD.captureUrl)) {
    return (
      <div className="q-phone-center" data-phase="unavailable">
        <p>{t(NO_SERVICE)}</p>
      </div>
    );
  }
  return <PhoneCaptureSession {...props} />;
}

function PhoneCaptureSession({ onReceived }: { onReceived: (image: StampImage) => void }) {
  const t = useLocalize();
  const lang = useLang();
  const [attempt, setAttempt] = useState(0);
  const [view, setView] = useState<Phase>({ phase: 'starting' });
  const [clock, setClock] = useState(() => Date.now());
  const handOver = useRef(onReceived);
  handOver.current = onReceived;

  // One run per showing, language and attempt; ending it cancels a session still held.
  useEffect(() => {
    let alive = true;
    let session: CaptureSession | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setView({ phase: 'starting' });

    const poll = async () => {
      timer = undefined;
      const held = session;
      if (!alive || !held) return;
      let expired = false;
      try {
        const answer = await pollCaptureSession(held);
        if (!alive) return;
        if (answer.status === 'ready') {
          // The service has deleted it now: never cancelled, handed over once.
          session = null;
          try {
            const image = await trimReceivedSignature(answer.image);
            // Closed meanwhile: the person has left, so nothing is saved for them.
            if (alive) handOver.current(image);
          } catch (error) {
            // The picture is gone from the service: only a new code can bring another.
            console.warn('phone signature:', error);
            if (alive) setView({ phase: 'failed', text: T.unreadable });
          }
          return;
        }
        expired = answer.status === 'expired';
      } catch (error) {
        if (!alive) return;
        console.warn('phone signature:', error);
      }
      // Past its deadline the session is gone even when the service cannot say so.
      if (expired || Date.now() > held.expiresAt) {
        session = null;
        setView({ phase: 'expired' });
        return;
      }
      timer = setTimeout(poll, POLL_EVERY_MS);
    };

    void (async () => {
      try {
        const created = await createCaptureSession(lang);
        if (!alive) {
          cancelCaptureSession(created);
          return;
        }
        let svg: string;
        try {
          svg = captureQrSvg(created.url);
        } catch (error) {
          cancelCaptureSession(created);
          throw error;
        }
        session = created;
        setClock(Date.now());
        setView({ phase: 'waiting', session: created, svg });
        timer = setTimeout(poll, POLL_EVERY_MS);
      } catch (error) {
        console.warn('phone signature:', error);
        if (alive) setView({ phase: 'failed' });
      }
    })();

    return () => {
      alive = false;
      if (timer !== undefined) clearTimeout(timer);
      if (session) cancelCaptureSession(session);
      session = null;
    };
  }, [lang, attempt]);

  const waiting = view.phase === 'waiting';
  useEffect(() => {
    if (!waiting) return;
    const tick = setInterval(() => setClock(Date.now()), CLOCK_EVERY_MS);
    return () => clearInterval(tick);
  }, [waiting]);

  if (view.phase === 'starting') {
    return (
      <div className="q-phone-center" aria-busy="true">
        <Spinner size={28} />
      </div>
    );
  }

  if (view.phase === 'failed' || view.phase === 'expired') {
    return (
      <div className="q-phone-center" data-phase={view.phase}>
        <p>{t(view.phase === 'expired' ? T.expired : (view.text ?? T.failed))}</p>
        <Button icon={RefreshCw} label={T.newCode} onClick={() => setAttempt((a) => a + 1)} />
      </div>
    );
  }

  return (
    <div className="q-phone" data-phase="waiting">
      <div className="q-phone-main">
        <div
          className="q-phone-qr"
          role="img"
          aria-label={t(T.scan)}
          data-capture-url={view.session.url}
          // Built here from module positions only: no outside text in it.
          dangerouslySetInnerHTML={{ __html: view.svg }}
        />
        <ol className="q-phone-steps">
          {[T.scan, T.sign, T.appears].map((step, i) => (
            <li key={i}>
              <span className="q-phone-step-number">{i + 1}</span>
              <span>{t(step)}</span>
            </li>
          ))}
        </ol>
      </div>
      <div className="q-phone-status" role="status">
        <Smartphone size={16} aria-hidden />
        <span>{t(T.waiting)}</span>
        <span className="q-phone-countdown" dir="ltr">
          {formatCountdown(view.session.expiresAt, clock)}
        </span>
      </div>
      <p className="q-muted q-small">{t(T.note)}</p>
    </div>
  );
}
