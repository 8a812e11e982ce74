// A DLL of the Windows system folder, loaded from there alone: a DLL of the same name beside the
// host program (a portable program in a downloads folder) must never run inside it, which a
// plain LoadLibraryW would allow, since that searches the program's folder first.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace corvanta {

// The two system calls the loading takes, so that a test can stand in for a system that refuses
// the search flag.
struct SystemLibraryCalls {
  HMODULE(WINAPI* loadLibraryEx)(LPCWSTR name, HANDLE file, DWORD flags) = LoadLibraryExW;
  UINT(WINAPI* getSystemDirectory)(LPWSTR buffer, UINT size) = GetSystemDirectoryW;
};

// The DLL <name> from the system folder (LOAD_LIBRARY_SEARCH_SYSTEM32); where the flag is
// refused (Windows 7 without KB2533623 answers ERROR_INVALID_PARAMETER), by its full path in the
// system folder. Null when it is not there; the last error says why.
HMODULE LoadSystemLibrary(const std::wstring& name, const SystemLibraryCalls& calls = {});

}  // namespace corvanta
