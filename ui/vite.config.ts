import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { pdfjsAssets } from './build/pdfjs-assets';
import { buildSettingsDefine } from './build/buildSettings';

const ui = fileURLToPath(new URL('.', import.meta.url));

// The output folder is what the executable embeds and what the web variant
// serves as it is; hashing is kept so the two never serve a stale script.
export default defineConfig({
  root: ui,
  base: '/',
  publicDir: 'public',
  define: buildSettingsDefine(),
  plugins: [react(), pdfjsAssets()],
  resolve: { alias: { '@': ui } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { index: `${ui}/index.html` },
      output: { inlineDynamicImports: true },
    },
  },
  worker: { format: 'es' },
  server: { host: '127.0.0.1' },
});
