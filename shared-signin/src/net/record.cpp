/*
 * Builds, serialises and strictly reads back the shared sign-in record. On the way out, both texts
 * are validated, then the record is stamped and dumped as compact JSON. On the way in, a SAX
 * reader fills a record event by event, tracking the nesting depth and the field that the next
 * value belongs to, and stops at the first broken rule. The parsed record then passes the same
 * text validators as a new one, so a malformed entry is refused rather than half used.
 */
#include "net/record.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "net/text.hpp"

namespace kavet::signin {

std::int64_t ms_since_epoch(const struct timespec& wall) {
  if (wall.tv_sec < 0) return 0;
  // The fraction is truncated, not rounded: 1 s and 999,999,999 ns give 1999. The cast comes
  // before the multiplication so that it runs in 64 bits even where time_t is narrower.
  return static_cast<std::int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1'000'000;
}

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_valid_user_id(std::string_view user_id) {
  if (user_id.empty() || user_id.size() > 64) return false;
  for (unsigned char c : user_id) {
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool is_token_charset(std::string_view text) {
  for (unsigned char c : text) {
    switch (c) {
      case '+': case '-': case '.': case '/': case '=': case '_': case '~':
        continue;
      default:
        if (!is_ascii_alnum(c)) return false;
    }
  }
  return true;
}

bool is_valid_refresh_token(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && is_token_charset(token);
}

std::optional<SharedRecord> shared_record_new(std::string_view user_id, std::string_view refresh_token) {
  if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  nlohmann::ordered_json j;
  j["v"] = record.v;
  j["user_id"] = record.user_id;
  j["refresh_token"] = record.refresh_token;
  j["updated_at"] = record.updated_at;
  // dump throws on text that is not valid UTF-8. Records from shared_record_new hold plain ASCII
  // in both texts, so this concerns records filled in some other way.
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

namespace {

// SAX reader for the record. Returning false from any event stops the parse: that is how
// every rule below fails the whole read.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // none means that no value is expected, so the handlers refuse it; skipped marks the value of an
  // unknown key, which is dropped whatever its JSON type.
  enum class Field { none, v, user_id, refresh_token, updated_at, skipped };

  SharedRecord record;
  bool have_v = false, have_user = false, have_token = false, have_updated = false;
  bool is_array = false;
  std::size_t elements = 0;

  bool null() override { return scalar_other(); }
  bool boolean(bool) override { return scalar_other(); }
  // The parser sends integers with a minus sign here and the others to number_unsigned, so v
  // cannot be valid on this path, while updated_at may be negative.
  bool number_integer(number_integer_t value) override {
    if (skip_value()) return true;
    switch (take_field()) {
      case Field::skipped:
        return true;
      case Field::v:
        return false;  // negative
      case Field::updated_at:
        record.updated_at = value;
        return mark(have_updated);
      default:
        return false;
    }
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (skip_value()) return true;
    switch (take_field()) {
      case Field::skipped:
        return true;
      case Field::v:
        // The range check must precede the narrowing: 257 would otherwise wrap to 1 and pass as
        // the supported version. Values from 2 to 255 fit and are refused later by
        // parse_shared_record.
        if (value > 255) return false;
        record.v = static_cast<std::uint8_t>(value);
        return mark(have_v);
      case Field::updated_at:
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return false;
        record.updated_at = static_cast<std::int64_t>(value);
        return mark(have_updated);
      default:
        return false;
    }
  }
  // Integers too large for 64 bits arrive here as floats too, so they are refused for updated_at
  // as well.
  bool number_float(number_float_t, const string_t&) override { return scalar_other(); }
  bool string(string_t& value) override {
    if (skip_value()) return true;
    switch (take_field()) {
      case Field::skipped:
        return true;
      case Field::user_id:
        record.user_id = std::move(value);
        return mark(have_user);
      case Field::refresh_token:
        record.refresh_token = std::move(value);
        return mark(have_token);
      default:
        return false;
    }
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return start_container(false); }
  bool start_array(std::size_t) override { return start_container(true); }
  bool end_object() override { return end_container(); }
  bool end_array() override { return end_container(); }

  bool key(string_t& name) override {
    if (depth_ > 1) return true;  // inside a skipped value
    if (name == "v") {
      pending_ = Field::v;
      // A flag already set means the key came before: {"v":1,"v":1} stops at the second v, before
      // its value is read. Unknown keys may repeat.
      return !have_v;
    }
    if (name == "user_id") {
      pending_ = Field::user_id;
      return !have_user;
    }
    if (name == "refresh_token") {
      pending_ = Field::refresh_token;
      return !have_token;
    }
    if (name == "updated_at") {
      pending_ = Field::updated_at;
      return !have_updated;
    }
    pending_ = Field::skipped;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool complete() const {
    // updated_at may be absent and then stays 0.
    if (!have_v || !have_user || !have_token) return false;
    if (is_array) return elements >= 3 && elements <= 4;
    return true;
  }

 private:
  int depth_ = 0;
  Field pending_ = Field::none;

  static bool mark(bool& flag) {
    flag = true;
    return true;
  }

  // Inside a value that an unknown key introduced (nested): ignore it.
  bool skip_value() const { return depth_ > 1; }

  // The field the next value at depth 1 fills. In the array form that is the element's
  // position; a fifth element fails.
  Field take_field() {
    if (is_array) {
      static constexpr Field order[] = {Field::v, Field::user_id, Field::refresh_token, Field::updated_at};
      if (elements >= 4) {
        ++elements;
        return Field::none;
      }
      return order[elements++];
    }
    const Field f = pending_;
    pending_ = Field::none;
    return f;
  }

  // A null, boolean or fraction: fine only as the value of an unknown key.
  bool scalar_other() {
    if (depth_ == 0) return false;
    if (skip_value()) return true;
    return take_field() == Field::skipped;
  }

  bool start_container(bool array) {
    if (depth_ == 0) {
      is_array = array;
      depth_ = 1;
      return true;
    }
    // At depth 1 a nested container is accepted just as the value of an unknown key; in the array
    // form no position yields skipped, so it fails there. For {"x":{"v":9}}, x sets skipped, the
    // inner brace raises depth_ to 2, and the inner v and 9 are ignored until end_container brings
    // it back to 1.
    if (depth_ == 1 && take_field() != Field::skipped) return false;
    ++depth_;
    return true;
  }

  bool end_container() {
    --depth_;
    return true;
  }
};

}  // namespace

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  if (!is_bare_json_text(text)) return std::nullopt;
  RecordReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok || !reader.complete()) return std::nullopt;
  const SharedRecord& r = reader.record;
  // The reader checks structure and integer ranges; the version and the text rules are applied
  // here, on the finished record.
  if (r.v != 1 || !is_valid_user_id(r.user_id) || !is_valid_refresh_token(r.refresh_token)) {
    return std::nullopt;
  }
  return r;
}

VaultIdentity vault_identity() { return VaultIdentity{"io.kavet.desktop.signin", "shared"}; }

}  // namespace kavet::signin
