// Construction of the COM object.
#include "control/windows/CorvantaObject.h"

#include "midi/windows/WinmmBinding.h"

namespace corvanta {

CorvantaObject::CorvantaObject()
    : lifetime_(*Identity()), control_(runtime_, WinmmBinding::Process()) {
  control_.SetLifetime(&lifetime_);
  // The runtime's extent goes to the panel, the panel's resize event to the control, and the
  // runtime's modal boxes to the container.
  runtime_.SetExtentTarget(&Surface());
  runtime_.SetModalOwner(&Surface());
  Surface().SetResizeHandler([this] { control_.UserControl_Resize(); });
}

// The control closes a port still open as it goes; it must no longer count on this object.
CorvantaObject::~CorvantaObject() { control_.SetLifetime(nullptr); }

}  // namespace corvanta
