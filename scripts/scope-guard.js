// Scope guard: sends the main window back to its own panel when it lands on
// the platform's launcher page. Runs at the start of every document load and
// must never break the page.
(function () {
  'use strict';
  try {
    if (window.__KV_SCOPE_GUARD__) return;
    window.__KV_SCOPE_GUARD__ = true;

    // Sign-in and hand-off routes carry these and lead back to the panel themselves.
    var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'kavet_sso', 'signin', 'login', 'ticket'];
    var LAUNCHER_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
    var BOUNCE_KEY = 'kavet.scope.bounce';
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_BOUNCES = 3;
    var MAX_KVB_BOUNCES = 2;

    function parse(text) {
      try {
        return new URL(text);
      } catch (e) {
        return null;
      }
    }

    // Opaque origins ("null") are never the same origin as anything.
    function sameOrigin(a, b) {
      return a.origin !== 'null' && a.origin === b.origin;
    }

    function isLauncherPath(path) {
      return LAUNCHER_PATHS.indexOf(path) !== -1;
    }

    // Pure decision: the address to go back to, or '' to leave the page alone.
    function scopeTarget(start, here, referrer) {
      try {
        var s = parse(start);
        var h = parse(here);
        if (!s || !h) return '';
        if (!sameOrigin(h, s)) return '';
        var m = /^\/app\/([^\/]+)/.exec(s.pathname);
        if (!m) return '';
        var own = '/app/' + m[1];
        if (own === '/app/browser') return '';
        if (h.pathname === own || h.pathname.slice(0, own.length + 1) === own + '/') return '';
        for (var i = 0; i < KEEP_PARAMS.length; i++) {
          if (h.searchParams.has(KEEP_PARAMS[i])) return '';
        }
        if (isLauncherPath(h.pathname)) return s.href;
        if (typeof referrer === 'string' && referrer !== '') {
          var r = parse(referrer);
          if (r && sameOrigin(r, s) && isLauncherPath(r.pathname)) return s.href;
        }
        return '';
      } catch (e) {
        return '';
      }
    }

    window.__kvScopeTarget = scopeTarget;

    if (window.top !== window) return;
    var start = window.__KV_PANEL_URL;
    if (typeof start !== 'string' || start === '') return;
    var here = String(window.location.href);
    var referrer = '';
    try {
      referrer = String(document.referrer || '');
    } catch (e) {
      referrer = '';
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    // Loop guard: at most a few bounces in a short window, counted in the
    // tab's session storage.
    var storageOk = false;
    var go = false;
    try {
      var storage = window.sessionStorage;
      var raw = storage.getItem(BOUNCE_KEY);
      var now = Date.now();
      var n = 0;
      if (typeof raw === 'string') {
        var rec = JSON.parse(raw);
        if (rec && typeof rec === 'object' && typeof rec.t === 'number' &&
            now - rec.t < BOUNCE_WINDOW_MS && typeof rec.n === 'number') {
          n = rec.n | 0;
        }
      }
      if (n < MAX_BOUNCES) {
        storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
        go = true;
      }
      storageOk = true;
    } catch (e) {
      storageOk = false;
    }

    if (storageOk) {
      if (go) window.location.replace(target);
      return;
    }

    // Storage unusable: count the bounces in the address instead.
    try {
      var km = /[?&]kvb=(\d+)/.exec(here);
      var count = km ? parseInt(km[1], 10) : 0;
      if (!(count >= 0)) count = 0;
      if (count >= MAX_KVB_BOUNCES) return;
      var t = new URL(target);
      t.searchParams.set('kvb', String(count + 1));
      window.location.replace(t.href);
    } catch (e) { /* ignored */ }
  } catch (e) { /* never break the page */ }
})();
