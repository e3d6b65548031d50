// Placed in the page by the shell before any interface script runs.
// It marks the page as running in the desktop shell and carries calls to
// native code over the shell's own scheme:
//
//   POST quillo://localhost/__bridge/cmd/<name>   a native command
//   POST quillo://localhost/__bridge/fac/<name>   a granted shell facility
//   POST quillo://localhost/__bridge/http         the shell's HTTP client
//   POST quillo://localhost/__bridge/http-cancel  cancel one of its transfers
//
// JSON arguments travel as an application/json body; raw bytes as an
// application/octet-stream body with extra request headers. A success answers
// 200 with JSON (application/json) or bytes (application/octet-stream). A
// failure answers a non-2xx status with one line of text, and the call is
// rejected with that text (a string, not an Error).
//
// Native code reaches the page with window.__QUILLO__.emit(name, payload).
(function () {
  'use strict';
  if (window.__QUILLO__) return;
  var origin = 'quillo://localhost';
  var listeners = new Map();

  async function answer(res) {
    if (!res.ok) throw (await res.text()).split('\n')[0];
    var type = res.headers.get('content-type') || '';
    if (type.indexOf('application/json') === 0) return res.json();
    return new Uint8Array(await res.arrayBuffer());
  }

  async function post(path, body, headers) {
    var res;
    try {
      res = await fetch(origin + path, { method: 'POST', body: body, headers: headers });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    return answer(res);
  }

  function call(kind, name, args, options) {
    var path = '/__bridge/' + kind + '/' + encodeURIComponent(name);
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      var headers = Object.assign({ 'content-type': 'application/octet-stream' }, (options && options.headers) || {});
      return post(path, args, headers);
    }
    return post(path, JSON.stringify(args === undefined ? {} : args), { 'content-type': 'application/json' });
  }

  // A form as multipart/form-data, built here from its entries: WebKitGTK
  // cannot read back a request whose FormData holds a file ("Unable to read
  // form data blob"), while a plain Blob body reads fine. Names, file names
  // and line breaks are written as browsers write them.
  function encodeForm(form) {
    var boundary = '----QuilloFormBoundary' + crypto.randomUUID().replace(/-/g, '');
    var crlf = function (text) { return text.replace(/\r\n|\r|\n/g, '\r\n'); };
    var escape = function (text) { return text.replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22'); };
    var parts = [];
    form.forEach(function (value, name) {
      var head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + escape(crlf(name)) + '"';
      if (typeof value === 'string') {
        parts.push(head + '\r\n\r\n' + crlf(value) + '\r\n');
      } else {
        parts.push(head + '; filename="' + escape(value.name) + '"\r\nContent-Type: ' +
          (value.type || 'application/octet-stream') + '\r\n\r\n', value, '\r\n');
      }
    });
    parts.push('--' + boundary + '--\r\n');
    return { body: new Blob(parts), type: 'multipart/form-data; boundary=' + boundary };
  }

  // The shell's HTTP client: the target travels in headers, the answer's
  // status and headers come back in x-quillo-status / x-quillo-headers and
  // the body streams through unchanged.
  async function httpFetch(input, init) {
    var form = init && init.body instanceof FormData ? encodeForm(init.body) : null;
    var req = new Request(input, form ? Object.assign({}, init, { body: form.body }) : init);
    var headers = {};
    req.headers.forEach(function (v, k) { headers[k] = v; });
    // The boundary is ours, whatever type the caller gave.
    if (form) headers['content-type'] = form.type;
    var body = req.method === 'GET' || req.method === 'HEAD' ? undefined : await req.arrayBuffer();
    var res;
    // An abort must reach the shell's transfer even before the answer's head
    // exists: name the transfer, and tell the shell to cancel it by name.
    var id = crypto.randomUUID();
    var signal = (init && init.signal) || null;
    if (signal && !signal.aborted) {
      signal.addEventListener('abort', function () {
        fetch(origin + '/__bridge/http-cancel', { method: 'POST', headers: { 'x-quillo-transfer': id } }).catch(function () {});
      }, { once: true });
    }
    try {
      res = await fetch(origin + '/__bridge/http', {
        method: 'POST',
        body: body,
        signal: signal,
        headers: {
          'x-quillo-url': req.url,
          'x-quillo-method': req.method,
          'x-quillo-headers': JSON.stringify(headers),
          'x-quillo-transfer': id,
        },
      });
    } catch (e) {
      if (e && e.name === 'AbortError') throw e;
      throw new TypeError(String((e && e.message) || e));
    }
    if (!res.ok) throw new TypeError((await res.text()).split('\n')[0]);
    var status = Number(res.headers.get('x-quillo-status') || '200');
    // A header the page cannot hold (a malformed name or value) is dropped
    // rather than failing the whole answer.
    var out = new Headers();
    JSON.parse(res.headers.get('x-quillo-headers') || '[]').forEach(function (pair) {
      try { out.append(pair[0], pair[1]); } catch (e) { /* dropped */ }
    });
    var nullBody = status === 204 || status === 205 || status === 304 || req.method === 'HEAD';
    return new Response(nullBody ? null : res.body, { status: status, headers: out });
  }

  Object.defineProperty(window, '__QUILLO__', {
    value: Object.freeze({
      desktop: true,
      invoke: function (name, args, options) { return call('cmd', name, args, options); },
      facility: function (name, args) { return call('fac', name, args); },
      fetch: httpFetch,
      listen: function (name, fn) {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(fn);
        return function () { listeners.get(name).delete(fn); };
      },
      emit: function (name, payload) {
        var set = listeners.get(name);
        if (!set) return;
        set.forEach(function (fn) {
          try { fn(payload); } catch (e) { console.error(e); }
        });
      },
    }),
  });
})();
