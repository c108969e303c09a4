#include "core_services.hpp"

#include <exception>

#include "json_depth.hpp"

namespace webshell::detail {
namespace {

const Json* arg(const Invoke& inv, const char* key) {
  if (inv.payload.is_bytes() || !inv.payload.json().is_object()) return nullptr;
  auto it = inv.payload.json().find(key);
  return it == inv.payload.json().end() ? nullptr : &*it;
}

bool event_service(App& app, Invoke& inv, const std::string& cmd) {
  const Json* event = arg(inv, "event");
  if (cmd == "listen" || cmd == "unlisten" || cmd == "emit" || cmd == "emit_to") {
    if (!event || !event->is_string() || event->get<std::string>().empty()) {
      inv.reply.reject("invalid args `event` for command `" + cmd + "`: expected a non-empty event name");
      return true;
    }
  }
  std::string name = event ? event->get<std::string>() : "";
  if (cmd == "listen") {
    const Json* handler = arg(inv, "handler");
    if (!handler || !handler->is_number_unsigned()) {
      inv.reply.reject("invalid args `handler` for command `listen`: expected a handler id");
      return true;
    }
    register_page_listener(app, inv.webview_label, name);
    inv.reply.resolve(*handler);
    return true;
  }
  if (cmd == "unlisten") {
    // Page listeners live in the page; the native side only keeps which events a page wants.
    inv.reply.resolve(nullptr);
    return true;
  }
  if (cmd == "emit" || cmd == "emit_to") {
    const Json* payload = arg(inv, "payload");
    // Dumping the payload recurses once per level: a value too deep for that never gets there,
    // whichever way it reached us. It is passed on as it is, never copied.
    if (payload && !json_value_within_depth(*payload)) {
      inv.reply.reject(kJsonTooDeep);
      return true;
    }
    const Json none;
    const Json& value = payload ? *payload : none;
    Status s;
    if (cmd == "emit_to") {
      const Json* target = arg(inv, "target");
      if (!target || !target->is_string()) {
        inv.reply.reject("invalid args `target` for command `emit_to`: expected a window label");
        return true;
      }
      s = app.emit_to(target->get<std::string>(), name, value);
    } else {
      s = app.emit(name, value);
    }
    if (s) inv.reply.resolve(nullptr); else inv.reply.reject(s.error());
    return true;
  }
  return false;
}

bool dispatch_core_command(App& app, Invoke& inv) {
  // "plugin:<service>|<command>"
  std::string key = inv.command.substr(7);
  auto bar = key.find('|');
  if (bar == std::string::npos) return false;
  std::string service = key.substr(0, bar), cmd = key.substr(bar + 1);
  if (service == "event") return event_service(app, inv, cmd);
  if (service == "menu" || service == "tray" || service == "image" || service == "resources") {
    inv.reply.reject("the " + service + " service is not supported by this program: it has no " + service +
                     " objects");
    return true;
  }
  return handle_query_service(app, inv, service, cmd);
}

}  // namespace

// The program's commands have the same guard: a service that throws (the standard library does,
// for a removed working folder, say) still answers the call, and nothing escapes into WebKit's
// callback, which would end the process.
bool handle_core_command(App& app, Invoke& inv) {
  try {
    if (!dispatch_core_command(app, inv)) return false;
  } catch (const std::exception& e) {
    inv.reply.reject(e.what());
  } catch (...) {
    inv.reply.reject("internal error");
  }
  if (!inv.reply.answered()) inv.reply.reject("internal error");
  return true;
}

}  // namespace webshell::detail
