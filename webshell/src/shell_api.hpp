/*
 * Declares the accessor for the script that gives pages their command channel.
 */
#pragma once

namespace webshell::detail {
const char* shell_api_script();
}
