// The module as a COM server, as a client sees it: the class factory and the unload test, the
// QueryInterface contract, class information, error information and the event connection point.
#include "ComClient.h"

namespace corvanta::testing {
namespace {

const IID kIidProvideClassInfo = IID_IProvideClassInfo;

TEST(ClassFactory, HandedOutOnlyForTheControlsClass) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Module::Get().getClassObject(IID_IDispatch, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Module::Get().getClassObject(kClsid, IID_IClassFactory, nullptr), E_POINTER);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Module::Get().getClassObject(kClsid, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(
      Module::Get().getClassObject(kClsid, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())),
      S_OK);
  EXPECT_TRUE(unknown);
}

TEST(ClassFactory, CreateInstanceRefusesAggregationAndUnknownInterfaces) {
  const ComPtr<IClassFactory> factory = Module::Get().Factory();
  ASSERT_TRUE(factory);
  const ComPtr<IUnknown> outer = CreateControl<IUnknown>(IID_IUnknown);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  // A refused creation leaves no object behind.
  EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);  // outer is alive
}

TEST(ClassFactory, UnloadOnlyWithoutObjectsAndLocks) {
  ASSERT_EQ(Module::Get().canUnloadNow(), S_OK);
  const ComPtr<IClassFactory> factory = Module::Get().Factory();
  ASSERT_TRUE(factory);
  // The factory's own references keep nothing loaded.
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);

  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);

  {
    const ComPtr<IDispatch> control = CreateControl<IDispatch>();
    EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
    // A connection point holds its object.
    ComPtr<IConnectionPoint> point;
    Query<IConnectionPointContainer>(control.Get())->FindConnectionPoint(kEventsIid, point.Put());
    ASSERT_TRUE(point);
  }
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);
}

struct OfferedInterface {
  const char* name;
  IID iid;
};

TEST(QueryInterface, OffersItsInterfacesWithOneIdentity) {
  const OfferedInterface offered[] = {
      {"IUnknown", IID_IUnknown},
      {"IDispatch", IID_IDispatch},
      {"_CorvantaCtrl", kIid},
      {"IProvideClassInfo", kIidProvideClassInfo},
      {"IProvideClassInfo2", IID_IProvideClassInfo2},
      {"ISupportErrorInfo", IID_ISupportErrorInfo},
      {"IConnectionPointContainer", IID_IConnectionPointContainer},
  };
  const ComPtr<IUnknown> control = CreateControl<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(control);
  for (const auto& entry : offered) {
    SCOPED_TRACE(entry.name);
    ComPtr<IUnknown> asked;
    ASSERT_EQ(control->QueryInterface(entry.iid, reinterpret_cast<void**>(asked.Put())), S_OK);
    EXPECT_EQ(Query<IUnknown>(asked.Get(), IID_IUnknown).Get(), control.Get());
  }
  // The dual interface is IDispatch itself.
  EXPECT_EQ(static_cast<IUnknown*>(Query<IDispatch>(control.Get()).Get()),
            static_cast<IUnknown*>(Query<_CorvantaCtrl>(control.Get(), kIid).Get()));
}

TEST(QueryInterface, RefusesOthersAndNullPointers) {
  const OfferedInterface refused[] = {
      {"IClassFactory", IID_IClassFactory},
      {"IConnectionPoint", IID_IConnectionPoint},
      {"IEnumVARIANT", IID_IEnumVARIANT},
      {"IDispatchEx (no expando members)",
       {0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}}},
      {"the event interface (we are its source, not a sink)", kEventsIid},
  };
  const ComPtr<IUnknown> control = CreateControl<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(control);
  for (const auto& entry : refused) {
    SCOPED_TRACE(entry.name);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(control->QueryInterface(entry.iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(control->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}

TEST(QueryInterface, CountsReferences) {
  const ComPtr<IUnknown> control = CreateControl<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(control);
  EXPECT_EQ(RefCount(control.Get()), 1u);
  EXPECT_EQ(control->AddRef(), 2u);
  EXPECT_EQ(control->Release(), 1u);
  {
    const ComPtr<ISupportErrorInfo> other = Query<ISupportErrorInfo>(control.Get());
    EXPECT_EQ(RefCount(control.Get()), 2u);
  }
  EXPECT_EQ(RefCount(control.Get()), 1u);
}

TEST(ClassInfo, NamesTheCoclassAndTheEventInterface) {
  const ComPtr<IProvideClassInfo2> info = CreateControl<IProvideClassInfo2>();
  ASSERT_TRUE(info);
  GUID guid = {};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(guid, kEventsIid));
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &guid), E_INVALIDARG);
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(info->GetClassInfo(coclass.Put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kClsid));
  coclass->ReleaseTypeAttr(attributes);
}

TEST(Dispatch, TypeInfoIsTheDualInterfaces) {
  const ComPtr<IDispatch> control = CreateControl<IDispatch>();
  ASSERT_TRUE(control);
  UINT count = 0;
  EXPECT_EQ(control->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  ComPtr<ITypeInfo> info;
  ASSERT_EQ(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kIid));
  EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
  info->ReleaseTypeAttr(attributes);

  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(control->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
}

TEST(ErrorInfo, SupportedForTheControlsInterfaceOnly) {
  const ComPtr<ISupportErrorInfo> support = CreateControl<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIid), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IProvideClassInfo2), S_FALSE);
}

// A sink that offers only IDispatch (as script hosts' sinks do), or nothing at all.
class Sink final : public IDispatch {
 public:
  explicit Sink(bool dispatch) : dispatch_(dispatch) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || (dispatch_ && IsEqualIID(iid, IID_IDispatch))) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override { return --references; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    ++invoked;
    return S_OK;
  }
  ULONG references = 1;
  int invoked = 0;

 private:
  bool dispatch_;
};

TEST(ConnectionPoint, OneForTheEventInterface) {
  const ComPtr<IConnectionPointContainer> container = CreateControl<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(container->FindConnectionPoint(kEventsIid, nullptr), E_POINTER);

  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kEventsIid, point.Put()), S_OK);
  IID iid = {};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, kEventsIid));
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
  EXPECT_EQ(back.Get(), container.Get());
  // The point is an object of its own.
  EXPECT_NE(Query<IUnknown>(point.Get(), IID_IUnknown).Get(),
            Query<IUnknown>(container.Get(), IID_IUnknown).Get());
  EXPECT_FALSE(Query<IDispatch>(point.Get()));
}

TEST(ConnectionPoint, AdviseHoldsTheSinkUntilUnadvise) {
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(
      CreateControl<IConnectionPointContainer>()->FindConnectionPoint(kEventsIid, point.Put()),
      S_OK);
  Sink sink(true), deaf(false);
  DWORD cookie = 0, second = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(sink.references, 2u);
  ASSERT_EQ(point->Advise(&sink, &second), S_OK);
  EXPECT_NE(second, cookie);

  DWORD refused = 7;
  EXPECT_EQ(point->Advise(&deaf, &refused), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(deaf.references, 1u);
  EXPECT_EQ(point->Advise(nullptr, &refused), E_POINTER);
  EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink.references, 2u);
  // Letting the control go releases a sink still advised; nothing is ever fired.
  point = ComPtr<IConnectionPoint>();
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(sink.invoked, 0);
}

// A sink that touches the control when the control lets it go, as it does while being destroyed.
class ClingingSink final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override {
    if (--references == 1 && control != nullptr) {
      control->AddRef();
      control->Release();
      ++touched;
    }
    return references;
  }
  ULONG references = 1;
  IUnknown* control = nullptr;
  int touched = 0;
};

TEST(ConnectionPoint, ASinkTouchingTheObjectAsItIsDestroyedDoesNotDestroyItTwice) {
  ClingingSink sink;
  {
    const ComPtr<IConnectionPointContainer> container = CreateControl<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(kEventsIid, point.Put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    sink.control = container.Get();
  }
  EXPECT_EQ(sink.touched, 1);
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace corvanta::testing
