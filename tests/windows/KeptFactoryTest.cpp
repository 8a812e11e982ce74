// A host that keeps the class factory, as containers and script engines do: it gets the factory
// through COM, makes and lets go a control, lets COM free unused libraries (an apartment-model
// module in a single-threaded apartment goes at once), and later makes another control from the
// factory it still holds. The module must stay loaded for that factory, and go once the factory
// is released.
//
// The program never loads the module itself, so only COM's own load holds it. It registers the
// module for the machine and removes that again, however the test ends.
#include "support/ComClient.h"

namespace corvanta::testing {
namespace {

HRESULT CallExport(const std::wstring& module, const char* name) {
  const HMODULE loaded = LoadLibraryW(module.c_str());
  if (loaded == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  const auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
  const HRESULT hr = entry != nullptr ? entry() : E_NOTIMPL;
  FreeLibrary(loaded);
  return hr;
}

// GetNote("A", 4) through Invoke: the control works.
void ExpectWorks(IClassFactory* factory) {
  ComPtr<IDispatch> control;
  ASSERT_EQ(
      Hex(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(control.Put()))),
      Hex(S_OK));
  VARIANT arguments[2] = {I2(4), Str(L"A")};
  DISPPARAMS params = {arguments, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Hex(control->Invoke(kGetNote, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                nullptr)),
            Hex(S_OK));
  EXPECT_EQ(V_I2(&result), 69);
  VariantClear(&arguments[1]);
}

TEST(KeptFactory, KeepsTheModuleUntilReleasedAndMakesControlsAfterCoFreeUnusedLibraries) {
  const std::wstring module = Environment(L"CORVANTA_MODULE");
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(Hex(CallExport(module, "DllRegisterServer")), Hex(S_OK));
  struct Unregister {
    const std::wstring& module;
    ~Unregister() {
      CoFreeUnusedLibraries();
      CallExport(module, "DllUnregisterServer");
      CoUninitialize();
    }
  } unregister{module};
  ASSERT_EQ(GetModuleHandleW(module.c_str()), nullptr);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(Hex(CoGetClassObject(kClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 reinterpret_cast<void**>(factory.Put()))),
            Hex(S_OK));
  ExpectWorks(factory.Get());
  CoFreeUnusedLibraries();
  // Were it gone, the next call through the factory would run code that is no longer mapped.
  if (GetModuleHandleW(module.c_str()) == nullptr) {
    factory.Detach();  // even its Release would fault now
    FAIL() << "COM unloaded the module while the host still holds its class factory";
  }
  ExpectWorks(factory.Get());

  // Once the host lets the factory go, nothing keeps the module.
  factory = ComPtr<IClassFactory>();
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(module.c_str()), nullptr) << "still loaded after the last release";
}

}  // namespace
}  // namespace corvanta::testing
