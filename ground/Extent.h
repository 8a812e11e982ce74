// The control's extent: where a platform makes it real (the panel on Windows; a console has
// none).
#pragma once

#include "ground/Arithmetic.h"

namespace corvanta {

class Extent {
 public:
  // The control's extent in twips, width first; throws the RuntimeError of a refusal.
  virtual void SetExtentWidth(Single twips) = 0;
  virtual void SetExtentHeight(Single twips) = 0;

 protected:
  ~Extent() = default;
};

}  // namespace corvanta
