// The C++ library's throw helpers as the module defines them (ground/windows/LibraryThrows.cpp),
// inside the error boundary: every library error that a container or a string raises in a
// method answers as the library's own helpers made it answer, an allocation beyond reach
// E_OUTOFMEMORY and the rest E_UNEXPECTED, each with its error object.
//
// A program without GoogleTest: GoogleTest calls helpers that the module does not, which would
// bring the library's own object into the link beside these (and the link would fail on the
// helpers defined twice). It prints a line per case and fails when one does.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ground/windows/ComBase.h"
#include "ground/windows/ComError.h"

namespace {

using corvanta::com::kIid;

struct Case {
  const char* name;
  void (*raise)();
  HRESULT expected;
  const wchar_t* description;  // of the error object the boundary leaves
};

// Past what the library's allocator takes: beyond half the address space a bad_alloc, beyond
// size_t itself a bad_array_new_length (a kind of bad_alloc).
constexpr std::size_t kBeyondHalf = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(int) + 1;
constexpr std::size_t kBeyondAll = SIZE_MAX / sizeof(int) + 1;

const Case kCases[] = {
    {"a vector reserved beyond its largest size",
     [] {
       std::vector<int> v;
       v.reserve(v.max_size() + 1);
     },
     E_UNEXPECTED, L"Unexpected error"},
    {"a vector's element past its end",
     [] {
       std::vector<int> v(2);
       std::printf("unreachable %d\n", v.at(3));
     },
     E_UNEXPECTED, L"Unexpected error"},
    {"a part of a string beyond its end",
     [] { std::printf("unreachable %s\n", std::string("ab").substr(3).c_str()); }, E_UNEXPECTED,
     L"Unexpected error"},
    {"a string from a null pointer",
     [] {
       const char* volatile none = nullptr;
       std::printf("unreachable %s\n", std::string(none).c_str());
     },
     E_UNEXPECTED, L"Unexpected error"},
    {"an allocation beyond half the address space",
     [] {
       volatile std::size_t count = kBeyondHalf;
       std::allocator<int>().deallocate(std::allocator<int>().allocate(count), count);
     },
     E_OUTOFMEMORY, L"Out of memory"},
    {"an array length beyond the size type",
     [] {
       volatile std::size_t count = kBeyondAll;
       std::allocator<int>().deallocate(std::allocator<int>().allocate(count), count);
     },
     E_OUTOFMEMORY, L"Out of memory"},
};

// The description of the thread's error object, taken (GetErrorInfo clears it); "none" without.
std::wstring TakeDescription() {
  corvanta::com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return L"none";
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::wstring text = description != nullptr ? description : L"";
  SysFreeString(description);
  return text;
}

}  // namespace

int main() {
  int failures = 0;
  for (const Case& c : kCases) {
    SetErrorInfo(0, nullptr);
    const HRESULT hr = corvanta::com::Guarded(kIid, c.raise);
    const std::wstring description = TakeDescription();
    const bool ok = hr == c.expected && description == c.description;
    std::printf("%s: %s: 0x%08lX \"%ls\"", ok ? "ok" : "FAILED", c.name,
                static_cast<unsigned long>(hr), description.c_str());
    if (!ok) {
      std::printf(", expected 0x%08lX \"%ls\"", static_cast<unsigned long>(c.expected),
                  c.description);
      ++failures;
    }
    std::printf("\n");
  }
  std::printf("%d of %zu cases failed\n", failures, std::size(kCases));
  return failures == 0 ? 0 : 1;
}
