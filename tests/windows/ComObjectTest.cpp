// The module as a COM server, as a client sees it: the class factory and the unload test, the
// QueryInterface contract, class information, error information, object safety and the event
// connection point with its enumerators.
#include <objsafe.h>

#include <set>

#include "support/ComClient.h"

namespace corvanta::testing {
namespace {

const IID kIidProvideClassInfo = IID_IProvideClassInfo;
// Passed explicitly wherever these tests ask for IObjectSafety, in place of the default identifier
// that CreateControl would look up.
const IID kIidObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

TEST(ClassFactory, HandedOutOnlyForTheControlsClass) {
  // A non-null start value shows that a failing call really writes null to the out pointer, as COM
  // requires, instead of leaving it untouched. The same trick is used before the other refusals.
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
  // A real object serves as the outer one, and the call below asks for IUnknown, the one interface
  // COM permits when aggregating. The refusal can therefore come only from the outer pointer, not
  // from the interface asked for.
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

TEST(ClassFactory, UnloadOnlyWithoutObjectsLocksAndFactories) {
  // The case needs a module with nothing alive in it. An object, factory or lock left over from an
  // earlier case in the same process stops it here.
  ASSERT_EQ(Module::Get().canUnloadNow(), S_OK);
  {
    // A factory handed out keeps the module, however many references the client takes on it.
    const ComPtr<IClassFactory> held = Module::Get().Factory();
    ASSERT_TRUE(held);
    EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
    const ComPtr<IClassFactory> again = Module::Get().Factory();
    // Takes one more reference on a factory through another interface. All three holders are
    // released at the closing brace, after which the module must be free to unload.
    const ComPtr<IUnknown> unknown = Query<IUnknown>(held.Get(), IID_IUnknown);
    EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);

  // A lock outlives the factory it was taken through.
  EXPECT_EQ(Module::Get().Factory()->LockServer(TRUE), S_OK);
  // The factory used for LockServer was a temporary and went away at the end of its statement, so
  // the lock alone gives this answer. The unlock below goes through a newly requested factory,
  // which shows that the count belongs to the module.
  EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
  EXPECT_EQ(Module::Get().Factory()->LockServer(FALSE), S_OK);
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);

  {
    const ComPtr<IDispatch> control = CreateControl<IDispatch>();
    EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
    // A connection point holds its object.
    ComPtr<IConnectionPoint> point;
    // The container pointer is a temporary that is released when this statement ends; point keeps
    // its own reference. Control and point both go at the brace, and the module must then be
    // unloadable.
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
      {"IObjectSafety", kIidObjectSafety},
  };
  const ComPtr<IUnknown> control = CreateControl<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(control);
  for (const auto& entry : offered) {
    SCOPED_TRACE(entry.name);
    // Receives pointers to different interfaces through void**. That works because each COM
    // interface begins with the three IUnknown methods, and those are all this test calls through
    // it.
    ComPtr<IUnknown> asked;
    ASSERT_EQ(control->QueryInterface(entry.iid, reinterpret_cast<void**>(asked.Put())), S_OK);
    // COM identity: asking for IUnknown through any interface of an object must give the same
    // pointer, since clients compare these pointers to tell whether two interfaces belong to one
    // object.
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
  // The interface asked for is one the control does offer, so the error is due to the null out
  // pointer alone.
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
    // The reference was taken through ISupportErrorInfo but is visible through IUnknown, so both
    // interfaces share one count for the whole object.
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
  // The default source interface is the one kind accepted; the next value up must be refused as a
  // bad argument.
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &guid), E_INVALIDARG);
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(info->GetClassInfo(coclass.Put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kClsid));
  // The attributes belong to the type information and have to be handed back to it, after the last
  // read, since the pointer is no longer valid afterwards.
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
  // A dual interface has two descriptions under one GUID. The one handed out here is the dispatch
  // view, so its kind is TKIND_DISPATCH and not TKIND_INTERFACE.
  EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
  info->ReleaseTypeAttr(attributes);

  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  // The count above is 1, so index 0 is the sole valid one and 1 is the first that must be
  // refused.
  EXPECT_EQ(control->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
}

TEST(ErrorInfo, SupportedForTheControlsInterfaceOnly) {
  const ComPtr<ISupportErrorInfo> support = CreateControl<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIid), S_OK);
  // S_FALSE is a success code meaning "no", so the exact value is compared; a SUCCEEDED test could
  // not tell it from S_OK.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IProvideClassInfo2), S_FALSE);
}

// Each row gets a new control and goes through the same steps: read the initial options, turn each
// option on and off by itself, then ask for two together. The answer is the same for reading and
// for a possible setting, and a missing interface takes precedence over an unsupported option.
TEST(ObjectSafety, SafeForInitializationAndNeverForUntrustedCallers) {
  struct Case {
    const char* name;
    IID iid;
    HRESULT answer;   // of both methods
    DWORD supported;  // the options that can be turned on
  };
  const Case cases[] = {
      {"IPersistStreamInit", IID_IPersistStreamInit, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
      {"IPersistPropertyBag", IID_IPersistPropertyBag, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
      {"IPersistStorage", IID_IPersistStorage, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
      {"IDispatch", IID_IDispatch, S_OK, 0},
      {"_CorvantaCtrl", kIid, S_OK, 0},
      {"an interface of the control without options", IID_IOleObject, S_OK, 0},
      {"an interface the control lacks", IID_IClassFactory, E_NOINTERFACE, 0},
      {"IDispatchEx, which it lacks too",
       {0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}},
       E_NOINTERFACE,
       0},
  };
  const DWORD options[] = {INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                           INTERFACE_USES_DISPEX, INTERFACE_USES_SECURITY_MANAGER};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ComPtr<IObjectSafety> safety = CreateControl<IObjectSafety>(kIidObjectSafety);
    ASSERT_TRUE(safety);
    // Starting at 99 shows that both values are written even when the answer is E_NOINTERFACE,
    // where they must come back as 0.
    DWORD supported = 99, enabled = 99;
    // Hex makes a failing comparison print the codes in the form in which HRESULTs are usually
    // listed, not as signed decimals.
    EXPECT_EQ(Hex(safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled)), Hex(c.answer));
    EXPECT_EQ(supported, c.supported);
    EXPECT_EQ(enabled, 0u) << "nothing is enabled before a host asks";
    for (const DWORD option : options) {
      SCOPED_TRACE(option);
      // For IPersistStorage, supported is 2: the data option (2 & 2) is possible and gives S_OK,
      // the caller option (1 & 2 = 0) gives E_FAIL. For IDispatch supported is 0, so each of the
      // four options gives E_FAIL.
      const bool possible = (option & c.supported) != 0;
      const HRESULT on = safety->SetInterfaceSafetyOptions(c.iid, option, option);
      EXPECT_EQ(Hex(on), Hex(c.answer != S_OK ? c.answer : possible ? S_OK : E_FAIL));
      safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled);
      // A refused request must leave nothing enabled. The option is then turned off again, so that
      // the next one starts from 0.
      EXPECT_EQ(enabled, possible ? option : 0u);
      // Turning an option off always works where the interface exists.
      EXPECT_EQ(Hex(safety->SetInterfaceSafetyOptions(c.iid, option, 0)), Hex(c.answer));
      safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled);
      EXPECT_EQ(enabled, 0u);
    }
    // Asking for both at once on a persistence interface: the caller option spoils it.
    EXPECT_EQ(Hex(safety->SetInterfaceSafetyOptions(
                  c.iid, INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA,
                  INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA)),
              Hex(c.answer != S_OK ? c.answer : E_FAIL));
  }
}

TEST(ObjectSafety, EachPersistenceInterfaceKeepsItsOwnOptionsAndNullPointersAreRefused) {
  const ComPtr<IObjectSafety> safety = CreateControl<IObjectSafety>(kIidObjectSafety);
  ASSERT_TRUE(safety);
  ASSERT_EQ(
      safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                        INTERFACESAFE_FOR_UNTRUSTED_DATA),
      S_OK);
  // The options were set for the property bag alone. On the same object it must read back the data
  // option, while the stream interface still reads 0, so the control stores options per interface.
  DWORD supported = 0, enabled = 0;
  safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled);
  EXPECT_EQ(enabled, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_DATA));
  safety->GetInterfaceSafetyOptions(IID_IPersistStreamInit, &supported, &enabled);
  EXPECT_EQ(enabled, 0u);
  // Options outside the mask stay as they are.
  ASSERT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, 0, 0), S_OK);
  // With a mask of 0 the call selects no option, so the 0 passed as the new value clears nothing
  // and the data option is still on.
  safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled);
  EXPECT_EQ(enabled, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_DATA));

  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
}

// A sink that offers only IDispatch (as script hosts' sinks do), or nothing at all.
class Sink final : public IDispatch {
 public:
  // With false, QueryInterface denies IDispatch although the class derives from it. This gives a
  // sink that the connection point has to turn down.
  explicit Sink(bool dispatch) : dispatch_(dispatch) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || (dispatch_ && IsEqualIID(iid, IID_IDispatch))) {
      *out = static_cast<IDispatch*>(this);
      // The pointer handed out carries a reference that the caller must release, so references
      // shows exactly what the control still holds.
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  // Sinks are local variables of the tests, so reaching zero deletes nothing and the count is just
  // a record to check.
  STDMETHODIMP_(ULONG) Release() override { return --references; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    ++invoked;
    return S_OK;
  }
  // The initial 1 stands for the test's own hold. A value of 2 therefore means that one outside
  // reference exists.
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
  // Query drops the error code and returns an empty pointer on failure, so an empty result means
  // that the point does not offer IDispatch.
  EXPECT_FALSE(Query<IDispatch>(point.Get()));
}

TEST(ConnectionPoint, AdviseHoldsTheSinkUntilUnadvise) {
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(
      CreateControl<IConnectionPointContainer>()->FindConnectionPoint(kEventsIid, point.Put()),
      S_OK);
  // The sinks are declared after point and would be destroyed before it. Point is therefore
  // emptied by hand further down, while the sink it releases still exists.
  Sink sink(true), deaf(false);
  DWORD cookie = 0, second = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // One reference is the test's and one the connection's. Any extra reference taken while querying
  // the sink must already have been returned.
  EXPECT_EQ(sink.references, 2u);
  // The same sink may be advised twice. Each connection has its own cookie and its own reference,
  // so the count is now 3.
  ASSERT_EQ(point->Advise(&sink, &second), S_OK);
  EXPECT_NE(second, cookie);

  DWORD refused = 7;
  // This sink answers to IUnknown but not to IDispatch. The refusal must clear the cookie, preset
  // to 7, and keep no reference.
  EXPECT_EQ(point->Advise(&deaf, &refused), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(deaf.references, 1u);
  EXPECT_EQ(point->Advise(nullptr, &refused), E_POINTER);
  EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  // A cookie is used up by its first Unadvise, and 0 never names a connection. Neither failed call
  // may release anything, so the count goes from 3 to 2 and stays there.
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink.references, 2u);
  // Letting the control go releases a sink still advised; nothing is ever fired.
  point = ComPtr<IConnectionPoint>();
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(sink.invoked, 0);
}

TEST(ConnectionPoint, EnumConnectionPointsGivesTheOnePointByTheContract) {
  ComPtr<IEnumConnectionPoints> points;
  ComPtr<IConnectionPoint> expected;
  {
    const ComPtr<IConnectionPointContainer> container = CreateControl<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);
    ASSERT_EQ(container->EnumConnectionPoints(points.Put()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(kEventsIid, expected.Put()), S_OK);
  }
  // The enumerator keeps the control, and so the point, alive without the container.
  expected = ComPtr<IConnectionPoint>();
  // The container and the point have both been let go by now, so the enumerator is the one thing
  // keeping the module in use.
  EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);

  IConnectionPoint* got[3] = {};
  ULONG fetched = 99;
  // The count pointer may be null when exactly one element is asked for.
  ASSERT_EQ(points->Next(1, got, nullptr), S_OK);
  IID iid = {};
  EXPECT_EQ(got[0]->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, kEventsIid));
  // Next hands out an added reference and got is an array of raw pointers, so each fetched point
  // is released by hand.
  got[0]->Release();
  EXPECT_EQ(points->Next(1, got, &fetched), S_FALSE) << "past the end";
  EXPECT_EQ(fetched, 0u);

  ASSERT_EQ(points->Reset(), S_OK);
  // S_FALSE here still delivers something: one of the three asked for arrives, fetched says 1, and
  // that pointer has to be released.
  EXPECT_EQ(points->Next(3, got, &fetched), S_FALSE) << "fewer left than asked";
  EXPECT_EQ(fetched, 1u);
  got[0]->Release();
  // The enumerator already stands at its end, yet the answer is an argument error and not S_FALSE,
  // so arguments are checked before the position. Asking for zero elements succeeds even here.
  EXPECT_EQ(points->Next(2, got, nullptr), E_INVALIDARG) << "two asked, no count";
  EXPECT_EQ(points->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(points->Next(0, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);

  ASSERT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(1), S_OK);
  EXPECT_EQ(points->Skip(1), S_FALSE);
  ASSERT_EQ(points->Reset(), S_OK);
  // Skipping more than is left moves to the end and does not stay put, as the empty Next that
  // follows shows.
  EXPECT_EQ(points->Skip(5), S_FALSE);
  EXPECT_EQ(points->Next(1, got, &fetched), S_FALSE);

  // A clone starts where its original stands, and moves on its own.
  ASSERT_EQ(points->Reset(), S_OK);
  ComPtr<IEnumConnectionPoints> clone;
  EXPECT_EQ(points->Clone(nullptr), E_POINTER);
  ASSERT_EQ(points->Clone(clone.Put()), S_OK);
  ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
  got[0]->Release();
  EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
  ASSERT_EQ(points->Next(1, got, &fetched), S_OK) << "the original did not move";
  got[0]->Release();
  ComPtr<IEnumConnectionPoints> atEnd;
  // The original has just handed out its single point, so a clone made now starts at the end and
  // has nothing to give.
  ASSERT_EQ(points->Clone(atEnd.Put()), S_OK);
  EXPECT_EQ(atEnd->Next(1, got, &fetched), S_FALSE);

  points = ComPtr<IEnumConnectionPoints>();
  clone = ComPtr<IEnumConnectionPoints>();
  atEnd = ComPtr<IEnumConnectionPoints>();
  // Holds only if each point fetched above was released and all three enumerators gave up the
  // control.
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);
}

TEST(ConnectionPoint, EnumConnectionsListsTheSinksAdvisedWhenItWasMade) {
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(
      CreateControl<IConnectionPointContainer>()->FindConnectionPoint(kEventsIid, point.Put()),
      S_OK);
  EXPECT_EQ(point->EnumConnections(nullptr), E_POINTER);
  {
    ComPtr<IEnumConnections> none;
    // Having no sinks is not an error: the call succeeds and gives an enumerator whose first Next
    // returns S_FALSE.
    ASSERT_EQ(point->EnumConnections(none.Put()), S_OK);
    CONNECTDATA data{};
    ULONG fetched = 99;
    EXPECT_EQ(none->Next(1, &data, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
  }

  Sink first(true), second(true);
  DWORD firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(point->Advise(&first, &firstCookie), S_OK);
  ASSERT_EQ(point->Advise(&second, &secondCookie), S_OK);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
  // A later Unadvise does not change what the enumerator lists; it holds the sink meanwhile.
  ASSERT_EQ(point->Unadvise(firstCookie), S_OK);
  // The connection's reference is gone, leaving the test's own and the one held by the enumerator.
  EXPECT_EQ(first.references, 2u);

  CONNECTDATA data[3] = {};
  ULONG fetched = 0;
  ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  // A set makes this comparison independent of the order of listing. The Skip further down does
  // rely on order: it expects the sink advised first to come first.
  std::set<std::pair<DWORD, IUnknown*>> seen;
  for (ULONG i = 0; i < fetched; ++i) {
    seen.insert({data[i].dwCookie, data[i].pUnk});
    // Each CONNECTDATA carries its own reference to the sink, which the receiver has to release.
    data[i].pUnk->Release();
  }
  EXPECT_EQ(seen, (std::set<std::pair<DWORD, IUnknown*>>{
                      {firstCookie, static_cast<IDispatch*>(&first)},
                      {secondCookie, static_cast<IDispatch*>(&second)}}));

  ASSERT_EQ(connections->Reset(), S_OK);
  ASSERT_EQ(connections->Skip(1), S_OK);
  ComPtr<IEnumConnections> clone;
  // The clone is taken at position 1, past the first connection, so its next element is the
  // second. Reading it leaves the original at 1, where one element remains and Skip(2) falls
  // short.
  ASSERT_EQ(connections->Clone(clone.Put()), S_OK);
  ASSERT_EQ(clone->Next(1, data, nullptr), S_OK);
  EXPECT_EQ(data[0].dwCookie, secondCookie);
  data[0].pUnk->Release();
  EXPECT_EQ(connections->Skip(2), S_FALSE);
  EXPECT_EQ(connections->Next(2, data, nullptr), E_INVALIDARG);

  connections = ComPtr<IEnumConnections>();
  clone = ComPtr<IEnumConnections>();
  EXPECT_EQ(first.references, 1u) << "the enumerators let the sink go";
  // The connection of the second sink was not ended, so it still holds its reference until the
  // point, and with it the control, goes.
  EXPECT_EQ(second.references, 2u);
  point = ComPtr<IConnectionPoint>();
  EXPECT_EQ(second.references, 1u);
}

// A sink that touches the control when the control lets it go, as it does while being destroyed.
class ClingingSink final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // Claims IDispatch so that Advise accepts it, although the class has just the IUnknown
    // methods. It works as a sink only as long as no IDispatch method is called on it.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override {
    // A count of 1 means that the control has dropped its reference and only the test's own is
    // left. During destruction the pair below takes the control's count up and back down, which
    // would start a second destruction if the control did not guard against it.
    if (--references == 1 && control != nullptr) {
      control->AddRef();
      control->Release();
      ++touched;
    }
    return references;
  }
  ULONG references = 1;
  // Held without a reference on purpose: a counted one would form a cycle with the connection and
  // keep the control from ever being destroyed.
  IUnknown* control = nullptr;
  int touched = 0;
};

TEST(ConnectionPoint, ASinkTouchingTheObjectAsItIsDestroyedDoesNotDestroyItTwice) {
  // Declared outside the block so that it outlives the control, which still calls Release on it
  // while being destroyed.
  ClingingSink sink;
  {
    const ComPtr<IConnectionPointContainer> container = CreateControl<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(kEventsIid, point.Put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    // Set after Advise, so that references released while connecting cannot trigger the touch. At
    // the brace the point goes first, then the container, and the last release starts the
    // destruction.
    sink.control = container.Get();
  }
  // Exactly one touch shows that the sink was released once, during the destruction; the unload
  // check below shows that the object was also counted out of the module.
  EXPECT_EQ(sink.touched, 1);
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace corvanta::testing
