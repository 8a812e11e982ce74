// IObjectSafety: what the control declares to hosts that ask before they load or drive it.
//
// Safe for initialization: the control has no properties and loads nothing, so no document can
// make it do anything through IPersistStreamInit, IPersistPropertyBag or IPersistStorage. Not
// safe for untrusted callers: a web page must not drive a control that holds the MIDI device and
// shows a modal box without the user's consent, so IDispatch and _CorvantaCtrl refuse that
// option. Hosts that trust their code (VBA, HTML applications, script files) never ask.
#pragma once

#include <objsafe.h>

#include "ground/windows/ComBase.h"
#include "ground/windows/Win32.h"

namespace corvanta {

// {CB5BDC81-93C1-11CF-8F20-00805F2CD064}; the toolchain's header declares it without a
// definition to link.
inline constexpr IID kIidObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

class SafetyPart : public IObjectSafety {
 public:
  using QueryTable = com::QueryTable<com::Entry<IObjectSafety>>;

  STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

 protected:
  SafetyPart() = default;
  ~SafetyPart() = default;

 private:
  enum class Kind { Persistence, Dispatch, Other };
  // Which kind of the object's interfaces iid is; false when the object does not have it.
  bool Classify(REFIID iid, Kind& kind);
  // The options enabled so far, per persistence interface (one bit each).
  DWORD& EnabledFor(REFIID iid);

  DWORD streamEnabled_ = 0;
  DWORD bagEnabled_ = 0;
  DWORD storageEnabled_ = 0;
};

}  // namespace corvanta

template <>
struct corvanta::com::InterfaceId<IObjectSafety> {
  static const IID& Get() { return corvanta::kIidObjectSafety; }
};
