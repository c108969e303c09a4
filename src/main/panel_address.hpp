// The built-in panel address: the panel server's origin (a build-time setting) followed by the
// quenth panel path. Its host is the host every address check compares against.
#pragma once

#include <string>

#include "kavet/build_settings.hpp"

namespace kavet {

inline const std::string& builtin_panel_address() {
  static const std::string address =
      std::string(settings::kPanelOrigin) + "/app/quenth?standalone=1&sv=1.0.0.2";
  return address;
}

}  // namespace kavet
