// The control's own interface: the dual _CorvantaCtrl with its IDispatch, as a part of the COM
// object. The vtable methods are in ControlPart.cpp, the dispatch methods in Dispatch.cpp.
#pragma once

#include "control/windows/CorvantaInterface.h"

namespace corvanta {

class CorvantaObject;

class ControlPart : public _CorvantaCtrl {
 public:
  using QueryTable = com::QueryTable<com::Entry<_CorvantaCtrl, IDispatch>>;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  // _CorvantaCtrl
  STDMETHODIMP DeActivate() override;
  STDMETHODIMP GetInstrument(short* Index, BSTR* result) override;
  STDMETHODIMP GetInstrumentCount(short* result) override;
  STDMETHODIMP Initialize() override;
  STDMETHODIMP PlayNote(short* Channel, short* Pitch, double* Length, short* Volume) override;
  STDMETHODIMP SetInstrument(short* Channel, BSTR* Instrument) override;
  STDMETHODIMP SetPan(short* Channel, long* Panning) override;
  STDMETHODIMP GetNote(BSTR* Note, short* Octave, short* result) override;

 protected:
  ControlPart() = default;
  ~ControlPart() = default;

 private:
  CorvantaObject& Object();
  // Invoke's work; Invoke itself sees that no failure leaves an older error object behind.
  HRESULT InvokeMethod(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
  // Runs a method's body under a reference of our own (a host's Release inside it cannot
  // destroy the object before the body is done) and maps its failure to an HRESULT.
  template <typename Body>
  HRESULT Call(Body&& body);
};

}  // namespace corvanta
