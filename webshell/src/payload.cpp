// The in-place payload: the body as the page sent it, its top-level members found by one scan,
// values parsed on first use. Copies share one body.
#include <mutex>

#include "call_body.hpp"
#include "json_depth.hpp"
#include "webshell/app.hpp"

namespace webshell {

struct Payload::InPlace {
  std::string text;
  std::vector<detail::BodyMember> members;  // views into `text`
  std::mutex mutex;                        // guards what is parsed on use
  std::vector<std::unique_ptr<Json>> values;  // per member, once parsed
  std::unique_ptr<Json> whole;

  // The last member named `key`, as nlohmann's reader keeps the last of repeated keys.
  const detail::BodyMember* member(std::string_view key, std::size_t* index = nullptr) const {
    for (std::size_t k = members.size(); k-- > 0;) {
      if (members[k].key == key) {
        if (index) *index = k;
        return &members[k];
      }
    }
    return nullptr;
  }
};

std::optional<Payload> Payload::from_object_text(std::string& text) {
  auto members = detail::scan_object_body(text, detail::kMaxJsonDepth);
  if (!members) return std::nullopt;
  auto in_place = std::make_shared<InPlace>();
  // The views move with the string's buffer only if it is not small-string inline: rebase them.
  const char* old_base = text.data();
  in_place->text = std::move(text);
  text.clear();
  const char* base = in_place->text.data();
  auto rebase = [&](std::string_view v) {
    return v.data() ? std::string_view(base + (v.data() - old_base), v.size()) : v;
  };
  for (auto& m : *members) {
    m.key = rebase(m.key);
    m.value = rebase(m.value);
    m.text = rebase(m.text);
  }
  in_place->members = std::move(*members);
  in_place->values.resize(in_place->members.size());
  Payload p;
  p.value_ = std::move(in_place);
  return p;
}

const Json& Payload::json() const {
  if (auto* in_place = std::get_if<std::shared_ptr<InPlace>>(&value_)) {
    InPlace& ip = **in_place;
    std::lock_guard lock(ip.mutex);
    // The scan has already checked the text and its depth.
    if (!ip.whole) ip.whole = std::make_unique<Json>(Json::parse(ip.text));
    return *ip.whole;
  }
  return std::get<Json>(value_);
}

const Json* Payload::find(std::string_view key) const {
  if (auto* in_place = std::get_if<std::shared_ptr<InPlace>>(&value_)) {
    InPlace& ip = **in_place;
    std::size_t k = 0;
    const detail::BodyMember* m = ip.member(key, &k);
    if (!m) return nullptr;
    std::lock_guard lock(ip.mutex);
    if (!ip.values[k]) {
      ip.values[k] = std::make_unique<Json>(m->plain ? Json(std::string(m->text)) : Json::parse(m->value));
    }
    return ip.values[k].get();
  }
  if (is_bytes()) return nullptr;
  const Json& obj = std::get<Json>(value_);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string_view> Payload::find_plain_string(std::string_view key) const {
  auto* in_place = std::get_if<std::shared_ptr<InPlace>>(&value_);
  if (!in_place) return std::nullopt;
  const detail::BodyMember* m = (*in_place)->member(key);
  if (!m || !m->plain) return std::nullopt;
  return m->text;
}

}  // namespace webshell
