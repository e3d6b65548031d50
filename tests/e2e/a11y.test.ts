// Every screen and dialog checked by axe-core in both languages: no serious or
// critical violation. The web variant runs the frame page; the desktop variant
// (cloud on) runs the cloud page against the reference service.
import AxeBuilder from '@axe-core/playwright';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startDemoCloud } from '../../devservices/cloud/admin';
import { makeTextPdf } from '../../devservices/cloud/pdf';
import { insertDocument, type CloudService } from '../../devservices/cloud/service';
import { buildCloudPage } from './cloud-page/build';
import { buildFramePage, FRAME_DOCUMENT } from './frame-page/build';
import { CORPUS, openApp, type App } from './harness';

type Lang = 'he' | 'en';
const LANGS: Lang[] = ['he', 'en'];

let app: App | undefined;
let page: Page;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

/** The serious and critical violations on the page as it stands, one line per element. */
async function violations(): Promise<string[]> {
  const result = await new AxeBuilder({ page }).analyze();
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} — ${n.failureSummary?.split('\n').slice(1).join(' ').trim()}`));
}

/** Scans each named screen, collecting what fails so one run shows them all. */
function scanner() {
  const found: Record<string, string[]> = {};
  return {
    async scan(screen: string) {
      // Pop-in and fade-in animations must have ended, or colours are measured mid-fade.
      await page.evaluate(() =>
        Promise.all(
          document
            .getAnimations()
            .filter((a) => a.effect?.getTiming().iterations !== Infinity)
            .map((a) => a.finished.catch(() => undefined)),
        ),
      );
      const list = await violations();
      if (list.length) found[screen] = list;
    },
    found,
  };
}

describe('web variant', () => {
  let dist: string;
  beforeAll(async () => {
    dist = await buildFramePage();
  }, 120_000);

  it.each(LANGS)('start screen, viewer, signing panel, signature dialog tabs and the password dialog (%s)', { timeout: 180_000 }, async (lang) => {
    app = await openApp({ lang, dist });
    page = app.page;
    const { scan, found } = scanner();
    await page.locator('.q-drop-button').waitFor();
    await scan('start screen');

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('.q-drop-button').click()]);
    await chooser.setFiles(join(CORPUS, 'enc_aes256_user.pdf'));
    await page.getByRole('dialog').locator('input').waitFor();
    await scan('password dialog');
    await page.keyboard.press('Escape');

    await page.goto(`${app.url}/?pdf=${FRAME_DOCUMENT}`);
    await page.locator('[data-viewer] .pdf-page canvas').first().waitFor();
    await scan('viewer');

    await page.evaluate(() => (window as unknown as { stores: { ViewStore: { setSigning(on: boolean): void } } }).stores.ViewStore.setSigning(true));
    await page.locator('[data-signing-panel]').waitFor();
    await scan('signing panel');

    await page.locator('[data-signing-panel] .q-tile-new').click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('[data-signature-pad]').waitFor();
    const tabs = dialog.getByRole('tablist').first().getByRole('tab');
    for (const [i, tab] of ['draw', 'type', 'picture', 'phone'].entries()) {
      await tabs.nth(i).click();
      await scan(`signature dialog, ${tab} tab`);
    }
    expect(found).toEqual({});
  });
});

describe('desktop variant', () => {
  let cloud: CloudService;
  let dist: string;
  const TITLE = 'Lease agreement';

  beforeAll(async () => {
    cloud = await startDemoCloud();
    dist = await buildCloudPage();
    const law = (cloud.store.db.prepare('SELECT id FROM tenants WHERE name = ?').get(DEMO.organizations[0]) as { id: string }).id;
    const bytes = await makeTextPdf(TITLE, ['Tenant name: ____________________', 'Date: ______________']);
    insertDocument(cloud.store, { tenantId: law, title: TITLE, bytes, now: Date.now() - 86_400_000 });
  }, 120_000);

  afterAll(async () => {
    await cloud?.close();
  });

  it.each(LANGS)('sign-in card, documents list, assistant and update badge (%s)', { timeout: 180_000 }, async (lang) => {
    app = await openApp({ lang, dist, path: '/blank' });
    page = app.page;
    await app.context.exposeFunction(
      'cloudFetch',
      async (req: { url: string; method: string; headers: [string, string][]; body: string | null }) => {
        const res = await fetch(req.url, { method: req.method, headers: req.headers, body: req.body ? Buffer.from(req.body, 'base64') : undefined });
        const headers = [...res.headers].filter(([k]) => !['content-length', 'content-encoding', 'transfer-encoding', 'connection', 'keep-alive'].includes(k));
        return { status: res.status, headers, body: Buffer.from(await res.arrayBuffer()).toString('base64') };
      },
    );
    await page.goto(`${app.url}/?server=${encodeURIComponent(cloud.url)}`);
    const { scan, found } = scanner();
    await page.locator('.q-login-panel').waitFor();
    await scan('start screen, signed out');

    await page.evaluate(
      async ({ email, password, organization }) => {
        const { AuthStore } = (window as unknown as { stores: { AuthStore: typeof import('@/cloud/AuthStore').AuthStore } }).stores;
        await AuthStore.login(email, password);
        const tenant = AuthStore.get().me!.tenants.find((t) => t.name === organization)!;
        await AuthStore.switchTenant(tenant.id);
      },
      { email: DEMO.users.dana.email, password: DEMO.password, organization: DEMO.organizations[0] },
    );
    await page.locator('[data-documents] .q-doc-row').first().waitFor();
    await scan('documents list');

    await page.evaluate(() => {
      const { UpdateStore } = (window as unknown as { stores: { UpdateStore: typeof import('@/frame/UpdateStore').UpdateStore } }).stores;
      UpdateStore.set({ phase: 'available', update: { version: '9.9.9', body: 'Fixes', installable: true } as never });
    });
    await page.locator('.q-update-badge').waitFor();
    await scan('update badge');

    await page.locator('[data-documents] .q-doc-row', { hasText: TITLE }).click();
    await page.locator('.pdf-page[data-page="1"] canvas').first().waitFor();
    await page.evaluate(() => (window as unknown as { stores: { ViewStore: { setAI(on: boolean): void } } }).stores.ViewStore.setAI(true));
    await page.locator('[data-assistant-panel]').waitFor();
    await scan('assistant');
    expect(found).toEqual({});
  });
});
