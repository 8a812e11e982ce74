// Loading and caching of the module's type library.
#include "control/windows/TypeLibrary.h"

#include <atomic>
#include <string>

#include "control/windows/ComBase.h"

namespace corvanta::com {
namespace {

// Owns one reference to the loaded library; null means not loaded yet, or released.
std::atomic<ITypeLib*> cachedLibrary{nullptr};

HRESULT ModulePath(std::wstring& path) {
  path.resize(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(ModuleHandle(), path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    // A truncated path returns the full buffer size, so only a shorter length proves the path
    // fitted; otherwise the buffer doubles, 260 to 520 and so on.
    if (length < path.size()) {
      path.resize(length);
      return S_OK;
    }
    path.resize(path.size() * 2);
  }
}

// Lends the cache's pointer without AddRef, so callers must not release it.
HRESULT Library(ITypeLib** out) {
  ITypeLib* library = cachedLibrary.load();
  if (library == nullptr) {
    std::wstring path;
    try {
      const HRESULT hr = ModulePath(path);
      if (FAILED(hr)) return hr;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    ITypeLib* expected = nullptr;
    // Another apartment may have loaded it meanwhile: keep the first, drop ours.
    if (!cachedLibrary.compare_exchange_strong(expected, library)) {
      library->Release();
      // The failed exchange has put the winner's pointer into expected.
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
  // The caller owns the returned type information and must release it.
  return library->GetTypeInfoOfGuid(guid, out);
}

// Exchanging first means two calls cannot release the same reference; a later lookup loads the
// library again.
void ReleaseModuleTypeLibrary() {
  if (ITypeLib* library = cachedLibrary.exchange(nullptr)) library->Release();
}

}  // namespace corvanta::com
