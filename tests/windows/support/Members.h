// The control's member identifiers, as a host that knows the type library finds them: from the
// method table the type library is written from, never typed out again.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string_view>

#include "control/MethodTable.h"

namespace corvanta::testing {

inline DISPID MemberId(std::u16string_view name) {
  const MethodInfo* method = FindMethod(name);
  return method != nullptr ? static_cast<DISPID>(method->memberId) : DISPID_UNKNOWN;
}
inline const DISPID kDeActivate = MemberId(u"DeActivate");
inline const DISPID kGetInstrument = MemberId(u"GetInstrument");
inline const DISPID kGetInstrumentCount = MemberId(u"GetInstrumentCount");
inline const DISPID kInitialize = MemberId(u"Initialize");
inline const DISPID kPlayNote = MemberId(u"PlayNote");
inline const DISPID kSetInstrument = MemberId(u"SetInstrument");
inline const DISPID kSetPan = MemberId(u"SetPan");
inline const DISPID kGetNote = MemberId(u"GetNote");

}  // namespace corvanta::testing
