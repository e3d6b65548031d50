// Placed in the page by the shell. A click that asks for a new browsing
// context on a web, mail or phone link is taken over and handed to the
// shell's opener, which opens only https:// addresses in the default browser
// and quietly refuses the rest. Registered on window in the bubble phase so
// the page's own handlers run first and can claim the click.
(function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(node) {
    for (; node; node = node.parentNode) {
      if (node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href')) return node;
    }
    return null;
  }

  window.addEventListener('click', function (e) {
    if (e.button !== 0 || e.metaKey || e.altKey || e.defaultPrevented) return;
    var a = linkOf(e.target);
    if (!a) return;
    var href;
    try {
      href = new URL(a.getAttribute('href'), document.baseURI).href;
    } catch (err) {
      return;
    }
    var lower = href.toLowerCase();
    var scheme = SCHEMES.some(function (s) { return lower.indexOf(s) === 0; });
    if (!scheme) return;
    var target = (a.getAttribute('target') || '').toLowerCase();
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    var q = window.__QUILLO__;
    if (q) q.facility('opener.open_url', { url: href }).catch(function () {});
  }, false);
})();
