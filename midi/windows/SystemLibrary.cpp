// Loading a DLL from the system folder alone (see SystemLibrary.h).
#include "midi/windows/SystemLibrary.h"

namespace corvanta {

HMODULE LoadSystemLibrary(const std::wstring& name, const SystemLibraryCalls& calls) {
  HMODULE module = calls.loadLibraryEx(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t folder[MAX_PATH];
  const UINT length = calls.getSystemDirectory(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  // A full path is loaded as it stands; its own imports are then looked for beside it first.
  return calls.loadLibraryEx(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace corvanta
