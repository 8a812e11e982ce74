// The plain String list.
#include "catalogue/ListControl.h"

#include <new>

#include "ground/RuntimeError.h"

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

}  // namespace corvanta
