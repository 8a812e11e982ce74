// The dual interface _CorvantaCtrl as a C++ interface: IDispatch's methods, then the eight
// methods in the order of the method table. Parameters are pointers, the result comes last.
#pragma once

#include "ground/windows/ComBase.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"

namespace corvanta {

struct _CorvantaCtrl : public IDispatch {
  STDMETHOD(DeActivate)() = 0;
  STDMETHOD(GetInstrument)(short* Index, BSTR* result) = 0;
  STDMETHOD(GetInstrumentCount)(short* result) = 0;
  STDMETHOD(Initialize)() = 0;
  STDMETHOD(PlayNote)(short* Channel, short* Pitch, double* Length, short* Volume) = 0;
  STDMETHOD(SetInstrument)(short* Channel, BSTR* Instrument) = 0;
  STDMETHOD(SetPan)(short* Channel, long* Panning) = 0;
  STDMETHOD(GetNote)(BSTR* Note, short* Octave, short* result) = 0;
};

}  // namespace corvanta

template <>
struct corvanta::com::InterfaceId<corvanta::_CorvantaCtrl> {
  static const IID& Get() { return kIid; }
};
