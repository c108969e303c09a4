#include "core_services.hpp"

namespace webshell::detail {

bool handle_query_service(App& app, Invoke& inv, const std::string& service, const std::string& command) {
  const PackageInfo& pkg = app.package();
  if (service == "app") {
    if (command == "name") { inv.reply.resolve(pkg.name); return true; }
    if (command == "version") { inv.reply.resolve(pkg.version); return true; }
    if (command == "identifier") { inv.reply.resolve(pkg.identifier); return true; }
  }
  return false;
}

}  // namespace webshell::detail
