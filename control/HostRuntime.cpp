// The portable parts of the runtime layer: the plain String list and ASCII case mapping.
#include "control/HostRuntime.h"

#include <new>

namespace corvanta {

void StringList::Clear() { items_.clear(); }

void StringList::AddItem(const String& item) {
  // A list control holds at most an Integer's worth of items: its count is an Integer.
  if (items_.size() >= 32767) throw RuntimeError::OutOfMemory();
  try {
    items_.push_back(item);
  } catch (const std::bad_alloc&) {
    throw RuntimeError::OutOfMemory();
  }
}

Integer StringList::ListCount() const { return static_cast<Integer>(items_.size()); }

String StringList::List(Integer position) const {
  if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) return String();
  return items_[static_cast<std::size_t>(position)];
}

String AsciiUpperCase(const String& text) {
  String out(text);
  for (auto& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

String AsciiLowerCase(const String& text) {
  String out(text);
  for (auto& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

}  // namespace corvanta
