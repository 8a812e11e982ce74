// The control with nothing registered: this program's manifest depends on the assembly
// Corvanta.sxs, whose manifest lies beside a copy of Corvanta.ocx in the program's folder. The
// activation context then serves what registration would: the ProgID, the class, its misc
// status, the type library and the interfaces' marshalers.
#include <gtest/gtest.h>
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <string>

namespace {

// The tests look the control up by name, class id, library id and interface id through the
// ordinary COM and OLE calls and compare the answers with fixed values. A registered control could
// satisfy most of these lookups too, so the first test carries the others: it shows that the
// ProgID, class and type library keys are absent from the registry. The tests share no state
// except the COM initialization held for the whole suite.
const wchar_t kProgId[] = L"Corvanta.CorvantaCtrl";
const wchar_t kClsidText[] = L"{533CFD8F-3373-44E2-9C71-4A676FBB87E2}";
const wchar_t kLibIdText[] = L"{5972F063-876F-4EFE-8E86-C6097B869BE1}";

// Serves class, library and interface ids alike, since all are written in the same braced form.
GUID Guid(const wchar_t* text) {
  GUID guid{};
  CLSIDFromString(text, &guid);
  return guid;
}

// "C:\t\a.exe" gives "C:\t"; a path without a backslash comes back whole.
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// A null module means the running program itself.
std::wstring ModuleFileName(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class RegistrationFree : public ::testing::Test {
 protected:
  // COM is initialized per thread; gtest runs the suite's setup, tests and teardown on one thread,
  // so a single pair covers them.
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
};

TEST_F(RegistrationFree, NothingOfTheControlIsRegistered) {
  for (const std::wstring& key : {std::wstring(L"CLSID\\") + kClsidText, std::wstring(kProgId),
                                  std::wstring(L"TypeLib\\") + kLibIdText}) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << "registered for the machine";
    // HKEY_CLASSES_ROOT need not show the user's own classes, so they are looked up separately.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + key))
        << "registered for the user";
  }
}

TEST_F(RegistrationFree, ProgIdCreatesTheControlFromTheProgramsFolder) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
  IDispatch* control = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&control)),
            S_OK);
  // GetModuleHandleW finds only a module already loaded and takes no reference, so a handle here
  // means the creation above loaded it.
  const HMODULE loaded = GetModuleHandleW(L"Corvanta.ocx");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Folder(ModuleFileName(loaded)), Folder(ModuleFileName(nullptr)));

  // GetNote("C", 4) through the dispatch interface: 60.
  OLECHAR name[] = L"GetNote";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I2;  // Octave, the last argument, comes first
  args[0].iVal = 4;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"C");
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                            nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I2);
  EXPECT_EQ(result.iVal, 60);
  // The caller still owns the argument's BSTR after Invoke; the VT_I2 values hold nothing to free.
  VariantClear(&args[1]);
  control->Release();
}

TEST_F(RegistrationFree, ClassDetailsAndTypeLibraryComeFromTheManifest) {
  const CLSID clsid = Guid(kClsidText);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(clsid, &progId), S_OK);
  EXPECT_EQ(std::wstring(progId), kProgId);
  // The string comes from the COM task allocator and is the caller's to free.
  CoTaskMemFree(progId);

  DWORD status = 0;
  EXPECT_EQ(OleRegGetMiscStatus(clsid, DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 0x00020591u);

  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadRegTypeLib(Guid(kLibIdText), 9, 0, 0, &lib), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  // The library must match the build's bitness: 8-byte pointers expect SYS_WIN64, 4-byte ones
  // SYS_WIN32.
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  // The attributes belong to the library, so they go back before its last use.
  lib->ReleaseTLibAttr(attr);
  lib->Release();
}

// As registration names them: OLE automation's interface proxy for the dual interface, the
// dispatch proxy for the event dispinterface.
TEST_F(RegistrationFree, InterfacesNameTheirMarshalers) {
  struct Case {
    const char* name;
    const wchar_t* iid;
    const wchar_t* proxy;
  };
  const Case cases[] = {
      {"_CorvantaCtrl", L"{161008A4-8664-44F6-8099-C9AC1A78870E}",
       L"{00020424-0000-0000-C000-000000000046}"},
      {"__CorvantaCtrl", L"{20BD83CF-EE90-44CF-8BA1-B0EB61E19B91}",
       L"{00020420-0000-0000-C000-000000000046}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLSID proxy{};
    // This only looks up the marshaler's class id; no proxy is created.
    ASSERT_EQ(CoGetPSClsid(Guid(c.iid), &proxy), S_OK);
    EXPECT_TRUE(IsEqualCLSID(proxy, Guid(c.proxy)));
  }
}

}  // namespace
