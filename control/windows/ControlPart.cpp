// The vtable methods of _CorvantaCtrl: check the pointers, set the result, call the control
// through references to the caller's variables, store the result.
#include "control/windows/ControlPart.h"

#include "control/windows/CorvantaObject.h"
#include "ground/windows/ComError.h"

namespace corvanta {

// Carries each vtable call to the portable control inside the COM object this part belongs to.
// Pointer checks fail early and clear the thread's error object; the work itself runs through
// Call, where an exception becomes an HRESULT with error info. Results are set to empty or zero
// before the other arguments are checked, so a failure there still leaves the caller a valid
// value.
CorvantaObject& ControlPart::Object() { return com::OuterOf<CorvantaObject>(*this); }

template <typename Body>
HRESULT ControlPart::Call(Body&& body) {
  // Declared outside Guarded, so the reference is dropped only after a caught exception has become
  // error info.
  const com::ComPtr<IUnknown> hold(this);
  return com::Guarded(com::kIid, body);
}

STDMETHODIMP ControlPart::DeActivate() {
  return Call([&] { Object().Control().DeActivate(); });
}

STDMETHODIMP ControlPart::GetInstrument(short* Index, BSTR* result) {
  if (result == nullptr) return com::WithoutErrorInfo(E_POINTER);
  *result = SysAllocStringLen(nullptr, 0);
  if (*result == nullptr) return com::WithoutErrorInfo(E_OUTOFMEMORY);
  if (Index == nullptr) return com::WithoutErrorInfo(E_POINTER);
  return Call([&] {
    com::Bstr name = com::Bstr::From(Object().Control().GetInstrument(*Index));
    // Thrown before the placeholder is freed, so on failure *result still owns the empty string;
    // Guarded turns this into E_OUTOFMEMORY.
    if (!name) throw std::bad_alloc();
    SysFreeString(*result);
    *result = name.Detach();
  });
}

STDMETHODIMP ControlPart::GetInstrumentCount(short* result) {
  if (result == nullptr) return com::WithoutErrorInfo(E_POINTER);
  *result = 0;
  return Call([&] { *result = Object().Control().GetInstrumentCount(); });
}

STDMETHODIMP ControlPart::Initialize() {
  return Call([&] { Object().Control().Initialize(); });
}

STDMETHODIMP ControlPart::PlayNote(short* Channel, short* Pitch, double* Length, short* Volume) {
  if (Channel == nullptr || Pitch == nullptr || Length == nullptr || Volume == nullptr) {
    return com::WithoutErrorInfo(E_POINTER);
  }
  // The control reads Channel and Pitch again for the note-off: these are the caller's own.
  return Call([&] { Object().Control().PlayNote(*Channel, *Pitch, *Length, *Volume); });
}

STDMETHODIMP ControlPart::SetInstrument(short* Channel, BSTR* Instrument) {
  if (Channel == nullptr || Instrument == nullptr) return com::WithoutErrorInfo(E_POINTER);
  // Converted inside the body, so that an exception from the conversion is mapped too instead of
  // leaving the method.
  return Call([&] { Object().Control().SetInstrument(*Channel, com::ToString(*Instrument)); });
}

STDMETHODIMP ControlPart::SetPan(short* Channel, long* Panning) {
  if (Channel == nullptr || Panning == nullptr) return com::WithoutErrorInfo(E_POINTER);
  return Call([&] {
    // Long is a distinct type from the interface's long, so the control gets a copy, while Channel
    // still refers to the caller's variable.
    const Long panning = static_cast<Long>(*Panning);
    Object().Control().SetPan(*Channel, panning);
  });
}

STDMETHODIMP ControlPart::GetNote(BSTR* Note, short* Octave, short* result) {
  if (result == nullptr) return com::WithoutErrorInfo(E_POINTER);
  *result = 0;
  if (Note == nullptr || Octave == nullptr) return com::WithoutErrorInfo(E_POINTER);
  return Call([&] { *result = Object().Control().GetNote(com::ToString(*Note), *Octave); });
}

}  // namespace corvanta
