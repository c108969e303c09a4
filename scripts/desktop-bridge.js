// Desktop bridge: answers the page's postMessage speech protocol with the
// program's native speech commands. Runs at the start of every document load,
// before the page's own scripts, and must never break the page.
(function () {
  'use strict';
  try {
    if (window.__KAVET_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__KAVET_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__KAVET_DESKTOP__ = true;

    // Filled in at build time from the build settings.
    var BASE_DOMAIN = '@KAVET_BASE_DOMAIN@'.toLowerCase();
    var MAX_TEXT = 400;
    var PREFIX = 'kavet.tts.';

    function noop() {}

    // The framework's command API; null when it is not there or refuses the call.
    function invoke(name, args) {
      try {
        var shell = window.__KV_SHELL__;
        if (!shell || !shell.core || typeof shell.core.invoke !== 'function') return null;
        return shell.core.invoke(name, args);
      } catch (e) {
        return null;
      }
    }

    function isThenable(p) {
      return !!p && (typeof p === 'object' || typeof p === 'function') && typeof p.then === 'function';
    }

    // Speak and stop need no answer; a rejection must not surface as an
    // unhandled one in the page's console.
    function fireAndForget(name, args) {
      var p = invoke(name, args);
      if (isThenable(p)) {
        try { p.then(noop, noop); } catch (e) { /* ignored */ }
      }
    }

    function isTrustedOrigin(origin) {
      try {
        if (origin === window.location.origin) return true;
      } catch (e) { /* fall through to the host rule */ }
      var host;
      try {
        host = new URL(origin).hostname;
      } catch (e) {
        return false;
      }
      if (typeof host !== 'string' || host === '') return false;
      host = host.toLowerCase();
      if (host === BASE_DOMAIN) return true;
      if (host.length > BASE_DOMAIN.length + 1 &&
          host.slice(-(BASE_DOMAIN.length + 1)) === '.' + BASE_DOMAIN) return true;
      return host === 'localhost' || host === '127.0.0.1';
    }

    // One probe per document. `ttsOk` only turns true once a probe answered
    // true, so calls made while the probe is pending settle with false.
    var probeStarted = false;
    var ttsOk = false;

    function probeNativeTts() {
      if (probeStarted) return Promise.resolve(ttsOk);
      probeStarted = true;
      var p = invoke('tts_available', {});
      if (!isThenable(p)) {
        ttsOk = false;
        return Promise.resolve(false);
      }
      return Promise.resolve(p).then(function (answer) {
        ttsOk = !!answer;
        return ttsOk;
      }, function () {
        ttsOk = false;
        return false;
      });
    }

    function onSpeak(data) {
      var text = typeof data.text === 'string' ? data.text : '';
      text = text.slice(0, MAX_TEXT).trim();
      if (!text) return;
      var lang = typeof data.lang === 'string' ? data.lang : 'fa-IR';
      var rate = (typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2) ? data.rate : 1.0;
      probeNativeTts().then(function (ok) {
        if (ok) fireAndForget('tts_speak', { text: text, lang: lang, rate: rate });
      }, noop);
    }

    function onStop() {
      if (ttsOk) fireAndForget('tts_stop', {});
    }

    function onPing(ev) {
      var source = ev.source;
      var origin = ev.origin;
      probeNativeTts().then(function (ok) {
        if (!ok) return;
        try {
          var target = source || window;
          target.postMessage({ type: 'kavet.tts.pong' }, origin === 'null' ? '*' : origin);
        } catch (e) { /* ignored */ }
      }, noop);
    }

    window.addEventListener('message', function (ev) {
      try {
        var data = ev && ev.data;
        if (!data || typeof data.type !== 'string') return;
        var type = data.type;
        if (type.slice(0, PREFIX.length) !== PREFIX) return;
        if (!isTrustedOrigin(ev.origin)) return;
        if (type === 'kavet.tts.speak') onSpeak(data);
        else if (type === 'kavet.tts.stop') onStop();
        else if (type === 'kavet.tts.ping') onPing(ev);
      } catch (e) { /* never break the page */ }
    });
  } catch (e) { /* never break the page */ }
})();
