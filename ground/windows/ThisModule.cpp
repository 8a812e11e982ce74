// The module of the code, from the linker's image base, so that nothing has to set it first.
#include "ground/windows/ThisModule.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace corvanta::com {

HMODULE ModuleHandle() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

HRESULT ModulePath(HMODULE module, std::wstring& path) {
  path.resize(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length < path.size()) {
      path.resize(length);
      return S_OK;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace corvanta::com
