// The phone's drawing pad: strokes are kept as points, drawn on screen as they
// come, and drawn again on a transparent canvas for sending as a PNG.
(() => {
  'use strict';
  const INK = '#1b2b6b';
  const LINE = 3; // stroke width in CSS pixels
  const EXPORT_WIDTH = 1200; // the sent picture's width in pixels, at most

  const root = document.documentElement;
  const texts = JSON.parse(document.getElementById('texts').textContent);
  const sessionId = root.dataset.session;
  const key = decodeURIComponent(location.hash.slice(1));
  const pad = document.getElementById('pad');
  const canvas = document.getElementById('canvas');
  const undoButton = document.getElementById('undo');
  const clearButton = document.getElementById('clear');
  const sendButton = document.getElementById('send');
  const message = document.getElementById('message');
  const done = document.getElementById('done');

  /** @type {{x: number, y: number}[][]} points in CSS pixels of the pad */
  const strokes = [];
  let active = null; // pointer id of the stroke being drawn
  let sending = false;

  function showNotice(title, body) {
    pad.hidden = true;
    document.querySelector('.tools').hidden = true;
    document.querySelector('header').hidden = true;
    message.hidden = true;
    done.replaceChildren();
    const h = document.createElement('h1');
    h.textContent = title;
    const p = document.createElement('p');
    p.textContent = body;
    done.append(h, p);
    done.hidden = false;
  }

  if (!/^[A-Za-z0-9_-]+$/.test(key)) {
    showNotice(texts.invalid, texts.invalidBody);
    return;
  }

  function fit() {
    const r = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(r.width * dpr));
    canvas.height = Math.max(1, Math.round(r.height * dpr));
    redraw();
  }

  function drawStroke(ctx, points, scale) {
    ctx.lineWidth = LINE * scale;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.strokeStyle = INK;
    ctx.fillStyle = INK;
    if (points.length === 1) {
      ctx.beginPath();
      ctx.arc(points[0].x * scale, points[0].y * scale, (LINE * scale) / 2, 0, Math.PI * 2);
      ctx.fill();
      return;
    }
    // Through the midpoints, so the line is smooth rather than polygonal.
    ctx.beginPath();
    ctx.moveTo(points[0].x * scale, points[0].y * scale);
    for (let i = 1; i < points.length - 1; i++) {
      const mx = (points[i].x + points[i + 1].x) / 2;
      const my = (points[i].y + points[i + 1].y) / 2;
      ctx.quadraticCurveTo(points[i].x * scale, points[i].y * scale, mx * scale, my * scale);
    }
    const last = points[points.length - 1];
    ctx.lineTo(last.x * scale, last.y * scale);
    ctx.stroke();
  }

  function redraw() {
    const ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    const scale = canvas.width / canvas.getBoundingClientRect().width || 1;
    for (const s of strokes) drawStroke(ctx, s, scale);
  }

  function refreshButtons() {
    const ink = strokes.length > 0;
    undoButton.disabled = !ink || sending;
    clearButton.disabled = !ink || sending;
    sendButton.disabled = !ink || sending;
  }

  function point(e) {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  canvas.addEventListener('pointerdown', (e) => {
    if (sending || active !== null) return;
    e.preventDefault();
    active = e.pointerId;
    canvas.setPointerCapture(e.pointerId);
    strokes.push([point(e)]);
    message.hidden = true;
    redraw();
    refreshButtons();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (e.pointerId !== active) return;
    e.preventDefault();
    const stroke = strokes[strokes.length - 1];
    const events = typeof e.getCoalescedEvents === 'function' ? e.getCoalescedEvents() : [];
    for (const c of events.length ? events : [e]) stroke.push(point(c));
    redraw();
  });
  const end = (e) => {
    if (e.pointerId !== active) return;
    active = null;
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);

  undoButton.addEventListener('click', () => {
    strokes.pop();
    redraw();
    refreshButtons();
  });
  clearButton.addEventListener('click', () => {
    strokes.length = 0;
    redraw();
    refreshButtons();
  });

  function picture() {
    const width = canvas.getBoundingClientRect().width;
    const height = canvas.getBoundingClientRect().height;
    const scale = Math.min(EXPORT_WIDTH / width, Math.max(2, window.devicePixelRatio || 1));
    const out = document.createElement('canvas');
    out.width = Math.round(width * scale);
    out.height = Math.round(height * scale);
    const ctx = out.getContext('2d');
    for (const s of strokes) drawStroke(ctx, s, scale);
    return new Promise((resolve, reject) =>
      out.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('png'))), 'image/png'),
    );
  }

  sendButton.addEventListener('click', async () => {
    if (sending || strokes.length === 0) return;
    sending = true;
    refreshButtons();
    sendButton.textContent = texts.sending;
    message.hidden = true;
    try {
      const res = await fetch(`/api/capture/${encodeURIComponent(sessionId)}/image`, {
        method: 'PUT',
        headers: { 'Content-Type': 'image/png', Authorization: `Bearer ${key}` },
        body: await picture(),
      });
      if (res.ok) {
        showNotice(texts.sent, texts.sentBody);
        return;
      }
      if (res.status === 410) return showNotice(texts.expired, texts.expiredBody);
      if (res.status === 409) return showNotice(texts.used, texts.usedBody);
      if (res.status === 401 || res.status === 404) return showNotice(texts.invalid, texts.invalidBody);
      message.textContent = res.status === 413 ? texts.tooLarge : texts.failed;
    } catch {
      message.textContent = texts.failed;
    }
    message.hidden = false;
    sending = false;
    sendButton.textContent = texts.send;
    refreshButtons();
  });

  new ResizeObserver(fit).observe(pad);
  fit();
})();
