// Loading and caching of the module's type library.
#include "ground/windows/TypeLibrary.h"

#include <atomic>
#include <string>

#include "ground/windows/ComBase.h"
#include "ground/windows/ThisModule.h"

namespace corvanta::com {
namespace {

// Holds the module's one reference to the library: null until a load succeeds, and null again
// after ReleaseModuleTypeLibrary, so a later call loads it anew.
std::atomic<ITypeLib*> cachedLibrary{nullptr};

// Lends the cached pointer without AddRef: the reference stays with the cache, and a caller must
// not release what it gets.
HRESULT Library(ITypeLib** out) {
  ITypeLib* library = cachedLibrary.load();
  if (library == nullptr) {
    std::wstring path;
    const HRESULT found = Guarded([&] { return ModulePath(ModuleHandle(), path); });
    if (FAILED(found)) return found;
    // REGKIND_NONE loads the library without registering it.
    const HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    ITypeLib* expected = nullptr;
    // Another apartment may have loaded it meanwhile: keep the first, drop ours.
    if (!cachedLibrary.compare_exchange_strong(expected, library)) {
      library->Release();
      // The failed exchange has put the winner's pointer in expected.
      library = expected;
    }
  }
  *out = library;
  return S_OK;
}

}  // namespace

HRESULT LoadModuleTypeInfo(REFGUID guid, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ITypeLib* library = nullptr;
  const HRESULT hr = Library(&library);
  if (FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(guid, out);
}

void ReleaseModuleTypeLibrary() {
  if (ITypeLib* library = cachedLibrary.exchange(nullptr)) library->Release();
}

}  // namespace corvanta::com
