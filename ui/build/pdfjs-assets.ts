import type { Plugin } from 'vite';
import { cpSync, existsSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

// PDF.js needs its character maps, standard fonts, decoders and colour
// profile at run time. They are copied from the installed distribution into
// the interface's own files so nothing is ever loaded from another origin.
const FOLDERS = ['cmaps', 'standard_fonts', 'wasm', 'iccs'];

function pdfjsRoot(): string {
  const require = createRequire(import.meta.url);
  return dirname(require.resolve('pdfjs-dist/package.json'));
}

export function pdfjsAssets(): Plugin {
  let outDir = '';
  return {
    name: 'quillo-pdfjs-assets',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    configureServer(server) {
      const root = pdfjsRoot();
      server.middlewares.use('/pdfjs', (req, res, next) => {
        const url = decodeURIComponent((req.url ?? '').split('?')[0]);
        const [folder] = url.split('/').filter(Boolean);
        if (!FOLDERS.includes(folder) || url.includes('..')) return next();
        const file = join(root, url);
        if (!existsSync(file)) return next();
        res.setHeader('Content-Type', file.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream');
        import('node:fs').then(({ createReadStream }) => createReadStream(file).pipe(res));
      });
    },
    writeBundle() {
      const root = pdfjsRoot();
      for (const folder of FOLDERS) {
        const dest = join(outDir, 'pdfjs', folder);
        mkdirSync(dest, { recursive: true });
        cpSync(join(root, folder), dest, { recursive: true });
      }
    },
  };
}
