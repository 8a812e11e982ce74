// Construction of the COM object.
#include "control/windows/CorvantaObject.h"

#include "midi/windows/WinmmBinding.h"

namespace corvanta {

CorvantaObject::CorvantaObject()
    : lifetime_(*Identity()), control_(runtime_, WinmmBinding::Process()) {
  control_.SetLifetime(&lifetime_);
  AttachControl(runtime_, control_);
}

// The control closes a port still open as it goes; it must no longer count on this object.
CorvantaObject::~CorvantaObject() { control_.SetLifetime(nullptr); }

}  // namespace corvanta
