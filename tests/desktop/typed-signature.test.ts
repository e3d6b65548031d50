// Typed signatures in WebKitGTK: each style tile shows the name in its own
// handwriting face, and the saved picture is the one the tile shows.
import { writeFileSync } from 'node:fs';
import { resolve, join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { button, ENGLISH, HEBREW, launch, menuItem, type Desktop } from './driver';
import { inkSimilarity, screenshotInk, stampInk, type Coverage } from '../../ui/signatures/testing/inkMatch';

const TINY = join(resolve(import.meta.dirname, '../../../shared/corpus'), 'gen_tiny_100pt.pdf');
const SOON = { timeout: 15_000 };
const dialog = `//*[@role='dialog']`;

let app: Desktop | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

/** The newest record of the signature library, read from the page's own database. */
const newestImage = (app: Desktop) =>
  app.run<string>(`
    const db = await new Promise((ok, fail) => { const r = indexedDB.open('quillo'); r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
    const all = await new Promise((ok, fail) => { const r = db.transaction('signatures').objectStore('signatures').getAll(); r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
    db.close();
    return all.sort((a, b) => b.createdAt - a.createdAt)[0].image;`);

describe('typed signature styles in the desktop app', () => {
  it.each([
    ['Hebrew', HEBREW, { sign: 'חתימה', myself: 'לחתום בעצמי', type: 'הקלדה', placeholder: 'השם שלכם', save: 'שמירה ושימוש' }, 'צ׳רלי כהן', ['Playpen Sans Hebrew', 'Noto Rashi Hebrew', 'Amatic SC']],
    ['English', ENGLISH, { sign: 'Sign', myself: 'Sign it myself', type: 'Type', placeholder: 'Your name', save: 'Save and use' }, 'Dana Levi', ['Caveat', 'Great Vibes', 'Homemade Apple']],
  ] as const)('in the %s interface, saves the picture each tile shows, in three different hands', async (lang, env, t, name, faces) => {
    app = await launch({ args: [TINY], env, wait: 20_000 });
    await app.find(`//div[contains(@class,'pdf-page') and @data-page='1']//canvas`);
    await app.click(button(t.sign));
    await app.click(menuItem(t.myself));

    const openTyped = async () => {
      await app!.click(`//button[contains(@class,'q-tile-new')]`);
      await app!.click(`${dialog}${button(t.type)}`);
      await app!.type(`${dialog}//input[@placeholder=${JSON.stringify(t.placeholder)}]`, name, { clear: true });
      // Fonts in place and the opening animation over, so the tiles are final.
      await app!.run(`await document.fonts.ready; await Promise.all(document.getAnimations().map((a) => a.finished));`);
    };
    await openTyped();
    const tiles = await app.run<{ face: string; text: string; loaded: boolean }[]>(`
      return [...document.querySelectorAll('.q-style span')].map((s) => {
        const style = getComputedStyle(s);
        const face = style.fontFamily.split(',')[0].replace(/["']/g, '').trim();
        return { face, text: s.textContent, loaded: document.fonts.check(style.fontWeight + ' 30px "' + face + '"', s.textContent) };
      });`);
    expect(tiles).toEqual(faces.map((face) => ({ face, text: name, loaded: true })));
    await app.screenshot(`typed-${lang}`);

    const tile = async (i: number): Promise<Coverage> => {
      const id = await app!.find(`(${dialog}//button[contains(@class,'q-style')])[${i + 1}]`);
      // WebKitGTK's element screenshot at times comes back before the tile is
      // painted: take it again until the tile shows ink.
      let png = '';
      await expect
        .poll(async () => {
          png = await app!.webdriver<string>('GET', `/element/${id}/screenshot`);
          return screenshotInk(Buffer.from(png, 'base64'), 5).ink.some((v) => v > 0.5);
        }, SOON)
        .toBe(true);
      if (process.env.QUILLO_SHOTS) writeFileSync(join(process.env.QUILLO_SHOTS, `typed-${lang}-tile-${i}.png`), Buffer.from(png, 'base64'));
      return screenshotInk(Buffer.from(png, 'base64'), 5);
    };
    const shown = [await tile(0), await tile(1), await tile(2)];
    const saved: Coverage[] = [];
    for (let i = 0; i < 3; i++) {
      if (i > 0) await openTyped();
      await app.click(`(${dialog}//button[contains(@class,'q-style')])[${i + 1}]`);
      await app.click(`${dialog}${button(t.save)}`);
      await expect.poll(() => app!.run<number>(`return document.querySelectorAll('[role="dialog"]').length`), SOON).toBe(0);
      const image = await newestImage(app);
      if (process.env.QUILLO_SHOTS) writeFileSync(join(process.env.QUILLO_SHOTS, `typed-${lang}-saved-${i}.png`), Buffer.from(image.split(',')[1], 'base64'));
      // Rasterized at 120 px, four times the tile's 30.
      saved.push(stampInk(Buffer.from(image.split(',')[1], 'base64'), 4));
    }
    for (let i = 0; i < 3; i++) {
      const similarity = saved.map((raster) => inkSimilarity(shown[i], raster));
      expect(similarity[i]).toBeGreaterThan(0.7);
      for (let j = 0; j < 3; j++) if (j !== i) expect(similarity[j]).toBeLessThan(similarity[i] - 0.3);
    }
    for (const [a, b] of [[0, 1], [0, 2], [1, 2]]) expect(inkSimilarity(shown[a], shown[b])).toBeLessThan(0.5);
  });
});
