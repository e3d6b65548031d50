// What the desktop engine lays out and draws itself, checked in the real app:
// the drawing pad in the signature dialog (at device pixel ratios 1 and 2)
// and the lines a saved text box gets, against the editor's own lines.
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { button, ENGLISH, HEBREW, launch, menuItem, type Desktop } from './driver';

const DOCUMENT = resolve(import.meta.dirname, '../../../shared/corpus/gen_landscape_a4.pdf');
const LONG_DOCUMENT = resolve(import.meta.dirname, '../../../shared/corpus/gen_pages_300.pdf');
const SOON = { timeout: 15_000 };
/** How long a step waits for the element it acts on. */
const WAIT = 20_000;

let app: Desktop | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

type Step = { move: [number, number] } | 'down' | 'up';
/** Mouse steps at viewport positions (CSS pixels), as a person's hand would make them. */
async function mouse(steps: Step[]) {
  await app!.webdriver('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: steps.map((s) =>
          s === 'down' || s === 'up'
            ? { type: s === 'down' ? 'pointerDown' : 'pointerUp', button: 0 }
            : { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(s.move[0]), y: Math.round(s.move[1]) },
        ),
      },
    ],
  });
  await app!.webdriver('DELETE', '/actions');
}

/** Opens the document and the signing panel, in English unless `env` sets another language. */
async function openSigning(env: Record<string, string> = {}, labels = { sign: 'Sign', myself: 'Sign it myself' }) {
  app = await launch({ args: [DOCUMENT], env: { ...ENGLISH, ...env }, wait: WAIT });
  await app!.find(`//div[contains(@class,'pdf-page') and @data-page='1']//canvas`, 30_000);
  await app!.click(button(labels.sign));
  await app!.click(menuItem(labels.myself));
  await app!.find(`//*[@data-signing-panel]`);
}

describe('the drawing pad in the desktop app', () => {
  const inkCentre = () =>
    app!.run<{ x: number; y: number; sharp: boolean }>(`
      const c = document.querySelector('[data-signature-pad]');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let l = Infinity, r = -1, t = Infinity, b = -1;
      for (let y = 0; y < c.height; y++)
        for (let x = 0; x < c.width; x++)
          if (data[(y * c.width + x) * 4 + 3] > 128) {
            l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); b = Math.max(b, y);
          }
      const sx = c.clientWidth / c.width, sy = c.clientHeight / c.height;
      return { x: ((l + r + 1) / 2) * sx, y: ((t + b + 1) / 2) * sy, sharp: c.width === Math.round(c.clientWidth * devicePixelRatio) };`);

  it.each([
    ['1', {}],
    ['2', { GDK_SCALE: '2' }],
  ])('puts ink under the pointer and keeps a stroke along the edges at device pixel ratio %s', async (dpr, env) => {
    await openSigning(env);
    expect(await app!.run<number>('return devicePixelRatio')).toBe(Number(dpr));
    await app!.click(`//button[contains(@class,'q-tile-new')]`);
    await app!.find(`//*[@data-signature-pad]`);
    await app!.run(`await Promise.all(document.getAnimations().map((a) => a.finished))`);
    const pad = await app!.run<{ left: number; top: number; width: number; height: number }>(`
      const r = document.querySelector('[data-signature-pad]').getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };`);
    for (const [x, y] of [[30, 30], [pad.width - 30, pad.height / 2], [pad.width / 2, pad.height - 30]]) {
      const at: [number, number] = [Math.round(pad.left + x), Math.round(pad.top + y)];
      await mouse([{ move: at }, 'down', 'up']);
      const centre = await inkCentre();
      expect(centre.sharp).toBe(true);
      expect(Math.abs(centre.x - (at[0] - pad.left))).toBeLessThanOrEqual(1);
      expect(Math.abs(centre.y - (at[1] - pad.top))).toBeLessThanOrEqual(1);
      await app!.click(`//*[@role='dialog']${button('Clear')}`);
    }
    // Down the right edge and along the bottom, 3 pixels inside.
    const right = pad.left + pad.width - 3;
    const bottom = pad.top + pad.height - 3;
    const path: Step[] = [{ move: [right, pad.top + 8] }, 'down'];
    for (let i = 1; i <= 8; i++) path.push({ move: [right, pad.top + 8 + ((bottom - pad.top - 8) * i) / 8] });
    for (let i = 1; i <= 8; i++) path.push({ move: [right - ((right - pad.left - 8) * i) / 8, bottom] });
    path.push('up');
    await mouse(path);
    await app!.click(`//*[@role='dialog']${button('Save and use')}`);
    await expect.poll(() => app!.run<number>(`return document.querySelectorAll('[role="dialog"]').length`), SOON).toBe(0);
    const size = await app!.run<{ width: number; height: number }>(`
      const img = document.querySelector('[data-signing-panel] .q-tile img');
      await img.decode();
      return { width: img.naturalWidth, height: img.naturalHeight };`);
    expect(size.width).toBeGreaterThanOrEqual(3 * (pad.width - 12));
    expect(size.height).toBeGreaterThanOrEqual(3 * (pad.height - 12));
  });
});

describe('the signature dialog in the smallest window', () => {
  // Seen once in a WebKitGTK capture: the Hebrew footer without its save button.
  it.each([
    ['Hebrew', HEBREW, { sign: 'חתימה', myself: 'לחתום בעצמי' }, 'שמירה ושימוש'],
    ['English', {}, undefined, 'Save and use'],
  ])('keeps both footer buttons whole and inside the dialog at 880 × 600 in %s', async (_, env, labels, save) => {
    await openSigning(env, labels);
    await app!.click(`//button[contains(@class,'q-tile-new')]`);
    await app!.find(`//*[@data-signature-pad]`);
    await app!.webdriver('POST', '/window/rect', { width: 880, height: 600 });
    await expect.poll(() => app!.run<number>('return innerHeight'), SOON).toBeLessThanOrEqual(600);
    await app!.run(`await Promise.all(document.getAnimations().map((a) => a.finished))`);
    const footer = await app!.run<{ text: string; inside: boolean; whole: boolean }[]>(`
      const panel = document.querySelector('.q-modal-panel').getBoundingClientRect();
      return [...document.querySelectorAll('.q-modal-footer button')].map((b) => {
        const r = b.getBoundingClientRect();
        return {
          text: b.textContent.trim(),
          inside: r.width > 0 && r.left >= panel.left && r.right <= panel.right && r.top >= panel.top && r.bottom <= panel.bottom
            && r.bottom <= innerHeight && r.right <= innerWidth && r.left >= 0,
          whole: b.scrollWidth <= b.clientWidth && getComputedStyle(b).visibility === 'visible',
        };
      });`);
    expect(footer).toHaveLength(2);
    expect(footer.find((b) => b.text === save)).toEqual({ text: save, inside: true, whole: true });
    expect(footer.every((b) => b.inside && b.whole)).toBe(true);
  });
});

describe('text box lines in the desktop app', () => {
  // WebKit keeps words joined by a hyphen, maqaf or dash whole and breaks
  // after "?" where Chromium's rules differ: the saved lines must follow it.
  const TEXTS = [
    'נסענו מתל-אביב לבאר-שבע ומשם לקרית-שמונה ולראשון-לציון, ובחזרה דרך פתח-תקווה ובני-ברק',
    'בית־הספר של בני־ברק ושל כפר־סבא ושל ראש־העין ושל בית־שמש נפתח היום בבוקר',
    'Counter-signature of the well-known parties, pages 10–20 and 30–40, Tel-Aviv–Jaffa and Beer-Sheva',
    'מה?למה?איך?מתי? what?why?how?when? ועוד?שאלה?אחת ועוד?שאלה',
  ];

  /** Lines of the text box as its editor shows them. */
  const editorLines = () =>
    app!.run<number>(`
      const area = document.querySelector('.textbox-stamp textarea');
      const size = parseFloat(getComputedStyle(area).fontSize);
      const pad = parseFloat(getComputedStyle(area).paddingTop);
      return Math.round((area.offsetHeight - 2 * pad) / (size * 1.35));`);

  /** The lines the save draws for the text box: Ctrl+S, the dialog answered "cancel". */
  async function savedLines(): Promise<string[]> {
    await app!.run(`window.__drawn = []; window.__asked = false;`);
    await app!.webdriver('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            { type: 'keyDown', value: '\uE009' },
            { type: 'keyDown', value: 's' },
            { type: 'keyUp', value: 's' },
            { type: 'keyUp', value: '\uE009' },
          ],
        },
      ],
    });
    await app!.webdriver('DELETE', '/actions');
    await expect.poll(() => app!.run<boolean>('return window.__asked'), SOON).toBe(true);
    return app!.run<string[]>('return window.__drawn');
  }

  it('draws exactly the lines the editor shows, for Hebrew and Latin words joined by hyphen, maqaf, en dash and "?"', async () => {
    await openSigning();
    // Record what the save draws with the text box face, and cancel its dialog.
    await app!.run(`
      const fill = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
        if (this.font.includes('Heebo')) window.__drawn.push(text);
        return fill.call(this, text, ...rest);
      };
      const original = window.fetch;
      window.fetch = function (input, init) {
        if (String(input).endsWith('/__bridge/fac/dialog.save')) {
          window.__asked = true;
          return Promise.resolve(new Response('null', { headers: { 'content-type': 'application/json' } }));
        }
        return original.call(this, input, init);
      };`);
    for (const text of TEXTS) {
      await app!.click(button('Text box'));
      const page = await app!.run<{ x: number; y: number }>(`
        const r = document.querySelector('.pdf-page[data-page="1"]').getBoundingClientRect();
        return { x: r.left + r.width * 0.6, y: r.top + r.height * 0.3 };`);
      await mouse([{ move: [page.x, page.y] }, 'down', 'up']);
      const area = await app!.find(`//*[contains(@class,'textbox-stamp')]//textarea`);
      await app!.webdriver('POST', `/element/${area}/value`, { text });
      expect(await app!.run<string>(`return document.querySelector('.textbox-stamp textarea').value`)).toBe(text);
      // Narrower and narrower, from the end handle.
      for (let step = 0; step < 6; step++) {
        const lines = await savedLines();
        const shown = await editorLines();
        expect(lines.length, `${text} → ${lines.join(' | ')}`).toBe(shown);
        expect(lines.join('').replace(/\s/g, '')).toBe(text.replace(/\s/g, ''));
        const handle = await app!.run<{ x: number; y: number } | null>(`
          const h = document.querySelector('.textbox-width-handle[data-edge="end"]');
          if (!h) return null;
          const r = h.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
        if (!handle) break;
        await mouse([{ move: [handle.x, handle.y] }, 'down', { move: [handle.x - 9, handle.y] }, { move: [handle.x - 17, handle.y] }, 'up']);
      }
      // Clearing up for the next text; the lines above are what is checked.
      // The narrowed box's remove button is at times not reachable by
      // WebDriver here, so it is pressed from the page.
      await app!.run(`document.querySelector('.textbox-stamp textarea').focus()`);
      await app!.run(`document.querySelector('.textbox-toolbar button[data-action="remove"]').click()`);
      await expect.poll(() => app!.run<number>(`return document.querySelectorAll('.textbox-stamp').length`), SOON).toBe(0);
    }
  });
});

describe('a long document scrolled in the desktop app', () => {
  it('draws the first page, few of the pages a fast fling passes, and the last page and thumbnail', async () => {
    app = await launch({ args: [LONG_DOCUMENT], env: ENGLISH, wait: WAIT });
    await app!.find(`//div[contains(@class,'pdf-page') and @data-page='1']//canvas`, 30_000);
    await app!.find(`//*[@data-thumb='1']//canvas[@width]`);
    // Every page that gets a canvas and every thumbnail that gets drawn, while
    // the column is flung three views every 30 ms, however slow its frames.
    await app.setScriptTimeout(240_000);
    await app.run(`
      const drawn = (window.drawn = { pages: new Set(), thumbs: new Set() });
      new MutationObserver((records) => {
        for (const r of records) {
          const el = r.target;
          if (r.type === 'childList' && el.classList.contains('pdf-page-holder') && el.querySelector('canvas'))
            drawn.pages.add(Number(el.closest('.pdf-page').dataset.page));
          if (r.type === 'attributes' && el.closest('[data-thumb]'))
            drawn.thumbs.add(Number(el.closest('[data-thumb]').dataset.thumb));
        }
      }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['width'] });
      const viewer = document.querySelector('[data-viewer]');
      while (viewer.scrollTop + viewer.clientHeight < viewer.scrollHeight - 1) {
        viewer.scrollTop += 3 * viewer.clientHeight;
        await new Promise((done) => setTimeout(done, 30));
      }`);
    await app!.find(`//div[contains(@class,'pdf-page') and @data-page='300']//canvas`, 30_000);
    await app!.find(`//*[@data-thumb='300']//canvas[@width]`, 30_000);
    const drawn = await app.run<{ pages: number[]; thumbs: number[] }>(
      `return { pages: [...window.drawn.pages], thumbs: [...window.drawn.thumbs] };`,
    );
    // Where the scroll stops, both are drawn. Of the 300 pages passed, only
    // those kept in view longer than a pass-by: here each step of the fling
    // holds the page's thread for 50–650 ms, so some are, but far from all.
    // The thumbnail strip pauses as long at every step, and its thumbnails
    // get drawn in those pauses, so only the last one is checked.
    expect(drawn.pages).toContain(300);
    expect(drawn.thumbs).toContain(300);
    expect(drawn.pages.length).toBeLessThan(60);
  });
});
