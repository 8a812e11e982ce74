// Construction of the COM object.
#include "control/windows/CorvantaObject.h"

#include "midi/windows/WinmmBinding.h"

namespace corvanta {

CorvantaObject::CorvantaObject()
    : lifetime_(*Identity()),
      // The control's extent is the panel's.
      control_(ControlRuntime(runtime_, runtime_, Surface(), runtime_), WinmmBinding::Process()) {
  control_.SetLifetime(&lifetime_);
  // The panel's resize event goes to the control, and the runtime's modal boxes to the
  // container.
  runtime_.SetModalOwner(&Surface());
  Surface().SetResizeHandler([this] { control_.UserControl_Resize(); });
}

// The control closes a port still open as it goes; it must no longer count on this object.
CorvantaObject::~CorvantaObject() { control_.SetLifetime(nullptr); }

}  // namespace corvanta
