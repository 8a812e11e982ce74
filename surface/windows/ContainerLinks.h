// What the panel offers the Windows runtime of its COM object: which window owns a modal box.
#pragma once

#include "ground/windows/Win32.h"

namespace corvanta::surface {

// Who owns a modal box: the container of the COM object, kept modal while the box is up.
class ModalOwner {
 public:
  // The window to own the box, the container's modeless windows turned off; nullptr when
  // there is none. Each call is followed by one EndModal.
  virtual HWND BeginModal() noexcept = 0;
  virtual void EndModal() noexcept = 0;

 protected:
  ~ModalOwner() = default;
};

}  // namespace corvanta::surface
