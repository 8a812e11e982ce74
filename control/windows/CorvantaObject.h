// The COM object of the control: one object made of parts, each implementing some interfaces,
// around the portable control object it owns.
//
// Adding interfaces: write a part in files of its own, a class that derives from the new
// interfaces, names them in `using QueryTable = com::QueryTable<com::Entry<IFoo>, ...>`
// (list base interfaces the same pointer answers after each, as in Entry<IFoo2, IFoo>), has a
// protected default constructor and reaches the whole object with
// com::OuterOf<CorvantaObject>(*this). Then add the part to the list of parts below: that one
// line is the whole change to QueryInterface. A part that holds other objects (sinks, sites)
// releases them in a public `void Disconnect()`, which the object calls as its last reference
// goes and before any destructor runs, so that they may still call back into it.
#pragma once

#include "control/CorvantaCtrl.h"
#include "control/windows/ControlPart.h"
#include "control/windows/EventsPart.h"
#include "control/windows/InfoParts.h"
#include "control/windows/SafetyPart.h"
#include "control/windows/WindowsRuntime.h"
#include "ground/windows/ComBase.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

// One part per line, so that adding one is a one-line change.
// clang-format off
class CorvantaObject final
    : public com::ComObject<CorvantaObject,
                            ControlPart,  // first part: its first interface is the identity
                            ClassInfoPart,
                            ErrorInfoPart,
                            EventsPart,
                            SafetyPart,
                            SurfacePart> {
  // clang-format on
 public:
  CorvantaObject();
  ~CorvantaObject();

  CorvantaCtrl& Control() { return control_; }
  WindowsRuntime& Runtime() { return runtime_; }

 private:
  // The control's hold on the object for the length of each method.
  class Lifetime final : public ObjectLifetime {
   public:
    explicit Lifetime(IUnknown& object) : object_(object) {}
    void AddRef() override { object_.AddRef(); }
    void Release() override { object_.Release(); }

   private:
    IUnknown& object_;
  };

  WindowsRuntime runtime_;
  Lifetime lifetime_;
  CorvantaCtrl control_;
};

}  // namespace corvanta
