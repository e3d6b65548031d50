// Test-only page: the saving and export modules with the real canvas, fonts
// and PDF.js worker, reachable from tests through `window.saving`. Never shipped.
import '@/foundation/fonts.css';
import '@/foundation/theme.css';
import '@/viewer/stamps.css';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { DocumentStore } from '@/document/DocumentStore';
import * as saving from '@/document/saving';
import * as exporting from '@/document/exporting';
import { platform } from '@/foundation/platform';
import { ToastStore } from '@/foundation/kit';
import { setLang } from '@/foundation/i18n';
import { textBoxStyle } from '@/document/textBox';
import { ViewStore } from '@/viewer/ViewStore';
import { TextBoxStamp } from '@/viewer/TextBoxStamp';
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { Stamp } from '@/document/types';

GlobalWorkerOptions.workerSrc = workerUrl;

/** The number of lines the real text box editor shows for `stamp` at zoom 1. */
function editorLines(stamp: Stamp, pageSize: { width: number; height: number }): number {
  const host = document.createElement('div');
  host.style.position = 'relative';
  document.getElementById('editor')!.append(host);
  const root = createRoot(host);
  flushSync(() => root.render(createElement(TextBoxStamp, { stamp, scale: 1, pageSize })));
  const area = host.querySelector('textarea')!;
  const lines = Math.round((area.offsetHeight - 2 * textBoxStyle.pad) / (stamp.fontSize! * textBoxStyle.line));
  root.unmount();
  host.remove();
  return lines;
}

Object.assign(window, {
  saving: { DocumentStore, ViewStore, ToastStore, platform, setLang, textBoxStyle, editorLines, ...saving, ...exporting },
});
