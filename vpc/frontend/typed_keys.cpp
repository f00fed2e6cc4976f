#include "vpc/frontend/typed_keys.h"

#include <algorithm>

namespace vpc::frontend {

namespace {

bool SameKey(const KeyEvent& a, const KeyEvent& b) {
  return a.kind == b.kind && a.make == b.make && a.extended == b.extended;
}

// Where the releases begin, when `keys` is presses then releases of the same keys, the
// last press the key itself; 0 when it is not.
size_t HoldableSplit(const std::vector<KeyEvent>& keys) {
  const auto first_up =
      std::find_if(keys.begin(), keys.end(), [](const KeyEvent& key) { return !key.down; });
  if (first_up == keys.begin() || first_up == keys.end()) return 0;
  const size_t split = static_cast<size_t>(first_up - keys.begin());
  if (2 * split != keys.size()) return 0;
  for (size_t i = 0; i < split; ++i) {
    const KeyEvent& press = keys[i];
    const KeyEvent& release = keys[keys.size() - 1 - i];
    if (press.kind != KeyKind::kKey || release.down || !SameKey(press, release)) return 0;
  }
  return split;
}

}  // namespace

void TypedKeys::Type(uint16_t code, const std::vector<KeyEvent>& keys, uint64_t now_us,
                     std::vector<KeyEvent>* out) {
  ReleaseDue(now_us, out);
  if (held_ && code == code_) {
    out->push_back(press_);
    release_us_ = now_us + kTypedKeyHoldUs;
    return;
  }
  ReleaseAll(out);
  const size_t split = HoldableSplit(keys);
  if (split == 0) {
    out->insert(out->end(), keys.begin(), keys.end());
    return;
  }
  out->insert(out->end(), keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(split));
  held_ = true;
  code_ = code;
  press_ = keys[split - 1];
  release_.assign(keys.begin() + static_cast<std::ptrdiff_t>(split), keys.end());
  release_us_ = now_us + kTypedKeyHoldUs;
}

void TypedKeys::ReleaseDue(uint64_t now_us, std::vector<KeyEvent>* out) {
  if (held_ && now_us >= release_us_) ReleaseAll(out);
}

void TypedKeys::ReleaseAll(std::vector<KeyEvent>* out) {
  if (!held_) return;
  out->insert(out->end(), release_.begin(), release_.end());
  release_.clear();
  held_ = false;
}

}  // namespace vpc::frontend
