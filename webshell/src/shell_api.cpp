// The page side of the command channel: window.__KV_SHELL__, injected into every frame before
// any page script.
#include "shell_api.hpp"

namespace webshell::detail {

// Returns a string literal with static lifetime, so the caller must not free it. In the script,
// listen, unlisten and emit are themselves commands sent through invoke. The reply text is read as
// JSON, falls back to the raw text, and is null when empty; a failing HTTP status rejects the
// promise with that same value. A second run in the same window leaves at once, which keeps the
// handlers already registered.
const char* shell_api_script() {
  // The dispatch function walks a snapshot of the handler ids. If one handler removes another
  // during the walk, the call on the missing entry throws and the catch swallows it, just as it
  // does for a handler that fails by itself.
  return R"JS((function () {
  if (window.__KV_SHELL__) return;
  var nextId = 1;
  var handlers = Object.create(null);
  function invoke(cmd, args) {
    var body, type;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args;
      type = 'application/octet-stream';
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      type = 'application/json';
    }
    return fetch('kv-ipc://localhost/' + encodeURIComponent(String(cmd)), {
      method: 'POST',
      body: body,
      headers: { 'Content-Type': type }
    }).then(function (r) {
      return r.text().then(function (t) {
        var v = null;
        if (t) { try { v = JSON.parse(t); } catch (e) { v = t; } }
        if (r.ok) return v;
        throw v;
      });
    });
  }
  function unlisten(name, id) {
    var m = handlers[name];
    if (m) delete m[id];
    return invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(function () {});
  }
  function listen(name, handler) {
    // Events are delivered to the top document only.
    if (window.top !== window) {
      return Promise.reject('event listeners are available only in the top frame');
    }
    var id = nextId++;
    // The handler goes live only once the program has accepted the listener, so a page the
    // access control refuses never sees a payload.
    return invoke('plugin:event|listen', { event: name, handler: id }).then(function () {
      (handlers[name] = handlers[name] || Object.create(null))[id] = handler;
      return function () { return unlisten(name, id); };
    });
  }
  function emit(name, payload) {
    return invoke('plugin:event|emit', { event: name, payload: payload === undefined ? null : payload });
  }
  function dispatch(name, payload) {
    var m = handlers[name];
    if (!m) return;
    Object.keys(m).forEach(function (id) {
      try { m[id]({ event: name, id: Number(id), payload: payload }); } catch (e) {}
    });
  }
  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, emit: emit }),
    __dispatch: dispatch
  });
  Object.defineProperty(window, '__KV_SHELL__', { value: api, writable: false, configurable: false });
})();
)JS";
}

}  // namespace webshell::detail
