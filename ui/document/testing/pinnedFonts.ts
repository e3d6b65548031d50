// A font set of its own for tests that compare two renderers' pictures. A
// file that names a font without embedding it is drawn with whatever the
// machine offers under that name, and poppler and the browser ask for it
// differently: with the URW base-35 fonts installed, poppler draws Courier
// with Nimbus Mono PS while the browser keeps DejaVu Sans Mono. Both are
// pointed at this fontconfig set instead, which holds only the DejaVu faces
// the installer puts on every machine.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const DEJAVU = '/usr/share/fonts/truetype/dejavu';
const FACES = ['Sans', 'Sans-Bold', 'SansMono', 'SansMono-Bold', 'Serif', 'Serif-Bold'];

// The base-14 names and the generic families, each sent to the DejaVu family
// a bare machine's fontconfig picks for it.
const FAMILIES: Record<string, string[]> = {
  'DejaVu Sans Mono': ['monospace', 'Courier', 'Courier New'],
  'DejaVu Serif': ['serif', 'Times', 'Times-Roman', 'Times New Roman'],
  'DejaVu Sans': ['sans-serif', 'Helvetica', 'Arial'],
};

export interface PinnedFonts {
  /** Environment for poppler's tools and for the browser. */
  env: { FONTCONFIG_FILE: string };
  remove(): void;
}

export function pinFonts(): PinnedFonts {
  const dir = mkdtempSync(join(tmpdir(), 'quillo-fonts-'));
  mkdirSync(join(dir, 'fonts'));
  for (const face of FACES) symlinkSync(join(DEJAVU, `DejaVu${face}.ttf`), join(dir, 'fonts', `DejaVu${face}.ttf`));
  const aliases = Object.entries(FAMILIES)
    .flatMap(([family, names]) =>
      names.map((name) => `<alias binding="same"><family>${name}</family><prefer><family>${family}</family></prefer></alias>`),
    )
    .join('\n  ');
  const file = join(dir, 'fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>${join(dir, 'fonts')}</dir>
  <cachedir>${join(dir, 'cache')}</cachedir>
  ${aliases}
  <match target="pattern"><edit name="family" mode="append_last"><string>DejaVu Sans</string></edit></match>
</fontconfig>
`,
  );
  return { env: { FONTCONFIG_FILE: file }, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
