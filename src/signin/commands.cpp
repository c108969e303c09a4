// Placeholder bodies until the shared sign-in commands are in.
#include "signin/commands.hpp"

namespace kavet {

std::expected<std::string, std::string> signin_state_command(webshell::Window&) {
  return std::unexpected(std::string("unavailable"));
}

std::expected<bool, std::string> signin_mint_command(webshell::App&, webshell::Window&, const std::string&) {
  return std::unexpected(std::string("unavailable"));
}

std::expected<bool, std::string> signin_share_command(webshell::App&, webshell::Window&, const std::string&) {
  return std::unexpected(std::string("unavailable"));
}

std::expected<bool, std::string> signin_forget_command(webshell::App&) {
  return std::unexpected(std::string("unavailable"));
}

std::expected<bool, std::string> signin_forget_here_command(webshell::App&, webshell::Window&) {
  return std::unexpected(std::string("unavailable"));
}

}  // namespace kavet
