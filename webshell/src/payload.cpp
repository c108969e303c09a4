// The in-place payload: the body as the page sent it, its top-level members found by one scan,
// values parsed on first use. Copies share one body.
#include <mutex>

#include "call_body.hpp"
#include "json_depth.hpp"
#include "webshell/app.hpp"

namespace webshell {

struct Payload::InPlace {
  std::shared_ptr<const char> storage;  // the body, followed by a NUL byte
  std::string_view text;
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

std::optional<Payload> Payload::from_object_text(std::shared_ptr<const char> text, std::size_t size) {
  const std::string_view view(text.get(), size);
  auto members = detail::scan_object_body(view, detail::kMaxJsonDepth);
  if (!members) return std::nullopt;
  auto in_place = std::make_shared<InPlace>();
  in_place->storage = std::move(text);
  in_place->text = view;
  in_place->members = std::move(*members);
  in_place->values.resize(in_place->members.size());
  Payload p;
  p.value_ = std::move(in_place);
  return p;
}

std::optional<Payload> Payload::from_object_text(std::string& text) {
  auto owner = std::make_shared<std::string>(std::move(text));
  text.clear();
  std::shared_ptr<const char> storage(owner, owner->c_str());
  auto p = from_object_text(std::move(storage), owner->size());
  if (!p) text = std::move(*owner);  // not taken: the caller keeps its text
  return p;
}

const Json& Payload::json() const {
  if (auto* in_place = std::get_if<std::shared_ptr<InPlace>>(&value_)) {
    InPlace& ip = **in_place;
    std::lock_guard lock(ip.mutex);
    // The scan has already checked the text and its depth.
    if (!ip.whole) ip.whole = std::make_unique<Json>(Json::parse(ip.text.begin(), ip.text.end()));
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
      ip.values[k] = std::make_unique<Json>(m->plain ? Json(std::string(m->text)) : Json::parse(m->value.begin(), m->value.end()));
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
