// The app side of the shared sign-in: the page commands' bodies. The dispatcher reads the
// arguments and, for the task commands, already runs inside a task of the runtime.
#pragma once

#include <expected>
#include <future>
#include <string>

#include "webshell/app.hpp"

namespace kavet {

// The result of a sign-in job on the blocking pool, or "worker" when it could not be joined:
// it threw, or it was dropped without having run (its promise broken).
std::expected<bool, std::string> join_signin_job(std::future<std::expected<bool, std::string>> job) noexcept;

// Inline: the compact JSON text {"signed_in":true|false}, or "no".
std::expected<std::string, std::string> signin_state_command(webshell::Window& caller);

// Task bodies: true/false, or an error code text ("no", "worker", "busy", ...).
std::expected<bool, std::string> signin_mint_command(webshell::App& app, webshell::Window& caller,
                                                     const std::string& access);
std::expected<bool, std::string> signin_share_command(webshell::App& app, webshell::Window& caller,
                                                      const std::string& ticket);
std::expected<bool, std::string> signin_forget_command(webshell::App& app);
std::expected<bool, std::string> signin_forget_here_command(webshell::App& app,
                                                            webshell::Window& caller);

}  // namespace kavet
