#include "main/args.hpp"

#include <limits>

namespace kavet::args {

namespace {

using webshell::Json;

std::string concat_reason(std::string_view a, std::string_view command, std::string_view b,
                          std::string_view key, std::string_view c = {}) {
  std::string s;
  s.append(a).append(command).append(b).append(key).append(c);
  return s;
}

// The value under `key`: nullptr when the key is absent; an error when the payload is bytes.
std::expected<const Json*, std::string> lookup(const webshell::Payload& payload, std::string_view command,
                                               std::string_view key) {
  if (payload.is_bytes()) {
    return std::unexpected(invalid_args_text(
        key, command,
        concat_reason("command ", command, " expected a value for key ", key,
                      " but the IPC call used a bytes payload")));
  }
  return payload.find(key);
}

std::string missing_text(std::string_view command, std::string_view key) {
  return invalid_args_text(key, command, concat_reason("command ", command, " missing required key ", key));
}

// Optional lookup: absent and null both read as "not given".
std::expected<const Json*, std::string> lookup_optional(const webshell::Payload& payload,
                                                        std::string_view command, std::string_view key) {
  auto v = lookup(payload, command, key);
  if (v && *v && (*v)->is_null()) return nullptr;
  return v;
}

// The JSON reader's own description of a mismatch.
template <typename T>
std::expected<T, std::string> convert(const Json& j, std::string_view command, std::string_view key) {
  try {
    return j.get<T>();
  } catch (const Json::exception& e) {
    return std::unexpected(invalid_args_text(key, command, e.what()));
  }
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

std::expected<std::string, std::string> required_string(const webshell::Payload& payload,
                                                        std::string_view command, std::string_view key) {
  auto v = lookup(payload, command, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_text(command, key));
  return convert<std::string>(**v, command, key);
}

std::expected<std::string_view, std::string> required_string_view(const webshell::Payload& payload,
                                                                  std::string_view command, std::string_view key) {
  if (auto in_place = payload.find_plain_string(key)) return *in_place;
  auto v = lookup(payload, command, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_text(command, key));
  if ((*v)->is_string()) return std::string_view((*v)->get_ref<const std::string&>());
  auto s = convert<std::string>(**v, command, key);  // fails with the reader's text
  return std::unexpected(s ? std::string("expected a string") : s.error());
}

std::expected<std::optional<std::string>, std::string> optional_string(const webshell::Payload& payload,
                                                                       std::string_view command,
                                                                       std::string_view key) {
  auto v = lookup_optional(payload, command, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>{};
  auto s = convert<std::string>(**v, command, key);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

std::expected<std::optional<double>, std::string> optional_f64(const webshell::Payload& payload,
                                                               std::string_view command, std::string_view key) {
  auto v = lookup_optional(payload, command, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<double>{};
  // get<double> refuses booleans; get<float> would quietly accept them.
  auto d = convert<double>(**v, command, key);
  if (!d) return std::unexpected(d.error());
  return std::optional<double>(*d);
}

std::expected<std::optional<float>, std::string> optional_f32(const webshell::Payload& payload,
                                                              std::string_view command, std::string_view key) {
  auto d = optional_f64(payload, command, key);
  if (!d) return std::unexpected(d.error());
  if (!*d) return std::optional<float>{};
  double x = **d;
  // A double beyond float's range converts to infinity rather than undefined behaviour.
  constexpr double kMax = std::numeric_limits<float>::max();
  float f;
  if (x > kMax) {
    f = std::numeric_limits<float>::infinity();
  } else if (x < -kMax) {
    f = -std::numeric_limits<float>::infinity();
  } else {
    f = static_cast<float>(x);
  }
  return std::optional<float>(f);
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const webshell::Payload& payload,
                                                                      std::string_view command,
                                                                      std::string_view key) {
  auto v = lookup_optional(payload, command, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::uint64_t>{};
  const Json& j = **v;
  if (j.is_number_unsigned()) return std::optional<std::uint64_t>(j.get<std::uint64_t>());
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {  // "-0"
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(j.get<std::int64_t>()));
  }
  if (j.is_number()) {
    // The reader would convert -1 or 1.5 silently; an unsigned count must refuse them.
    return std::unexpected(invalid_args_text(key, command, "invalid value: " + j.dump() + ", expected u64"));
  }
  auto d = convert<double>(j, command, key);  // fails with the reader's type-mismatch text
  return std::unexpected(d ? invalid_args_text(key, command, "expected u64") : d.error());
}

}  // namespace kavet::args
