// The list that holds the catalogue (the hidden list control of the panel), and the plain String
// list the control holds when the platform supplies none of its own.
#pragma once

#include <vector>

#include "ground/Arithmetic.h"
#include "ground/Text.h"

namespace corvanta {

// An ordered list of Strings (the hidden list control of the panel). Each operation either
// succeeds or throws the RuntimeError of its failure.
class ListControl {
 public:
  virtual ~ListControl() = default;
  virtual void Clear() = 0;
  // Places the item last.
  virtual void AddItem(const String& item) = 0;
  virtual Integer ListCount() const = 0;
  // The item at a 0-based position; the empty String for a position outside 0 .. count - 1.
  virtual String List(Integer position) const = 0;
};

// The list the control holds when the platform supplies none of its own.
class StringList final : public ListControl {
 public:
  void Clear() override;
  void AddItem(const String& item) override;
  Integer ListCount() const override;
  String List(Integer position) const override;

 private:
  std::vector<String> items_;
};

}  // namespace corvanta
