// Prints the module's size (file and sections) and how long loading it, loading its type
// library and creating a control object take. Figures only; nothing here passes or fails.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Repetitions averaged by Measure after its separately timed first call.
constexpr int kRounds = 200;
// {533CFD8F-3373-44E2-9C71-4A676FBB87E2}
constexpr CLSID kClsid = {
    0x533CFD8F, 0x3373, 0x44E2, {0x9C, 0x71, 0x4A, 0x67, 0x6F, 0xBB, 0x87, 0xE2}};

double Seconds() {
  // The counter's frequency is fixed while the system runs, so it is queried once, on the first
  // call.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void PrintSizes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA file{};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file)) {
    std::printf("module file size: %lu bytes\n", static_cast<unsigned long>(file.nFileSizeLow));
  }
  // Maps the image without running DllMain or loading its imports, so none of the module's code
  // runs before the first timed load.
  HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) return;
  const auto* base = reinterpret_cast<const BYTE*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // IMAGE_NT_HEADERS has the layout of this program's own bitness, so the module must be built for
  // the same one.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // A section name of eight characters has no terminator in the header; the ninth, zeroed byte
    // supplies it.
    char name[9] = {};
    std::memcpy(name, section->Name, 8);
    // The two sizes differ: the file size is padded to the file alignment, and uninitialised data
    // takes memory but no file space.
    std::printf("  section %-8s %8lu bytes in the file, %8lu in memory\n", name,
                static_cast<unsigned long>(section->SizeOfRawData),
                static_cast<unsigned long>(section->Misc.VirtualSize));
  }
  FreeLibrary(image);
}

// The first call is timed apart because it bears one-time costs that would distort the mean. The
// body runs 201 times in all; 0.4 s for the last 200 prints 2.000 ms each.
template <typename Body>
void Measure(const char* what, Body body) {
  const double first = Seconds();
  body();
  const double afterFirst = Seconds();
  for (int i = 0; i < kRounds; ++i) body();
  const double end = Seconds();
  std::printf("%s: first %.3f ms, then %.3f ms each (mean of %d)\n", what,
              (afterFirst - first) * 1e3, (end - afterFirst) * 1e3 / kRounds, kRounds);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring path = argc > 1 ? argv[1] : CORVANTA_DEFAULT_MODULE;
  PrintSizes(path);
  CoInitialize(nullptr);

  // Freeing in each round lets the module unload, so the next load starts afresh. This must come
  // before the lasting LoadLibraryW below, which would reduce each round to a reference count.
  Measure("LoadLibrary + FreeLibrary", [&] {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module != nullptr) FreeLibrary(module);
  });
  Measure("LoadTypeLibEx from the module", [&] {
    ITypeLib* lib = nullptr;
    // REGKIND_NONE loads the type library without registering it, so the benchmark leaves the
    // registry alone.
    if (SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib))) lib->Release();
  });

  // Held across the measurement, so creation is timed without any loading.
  HMODULE module = LoadLibraryW(path.c_str());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // Null when the module did not load, which leads to the "no class factory" line instead of a
  // call.
  auto getClassObject = module ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                     GetProcAddress(module, "DllGetClassObject")))
                               : nullptr;
  IClassFactory* factory = nullptr;
  if (getClassObject != nullptr &&
      SUCCEEDED(getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    Measure("IClassFactory::CreateInstance + Release", [&] {
      IUnknown* object = nullptr;
      if (SUCCEEDED(
              factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)))) {
        object->Release();
      }
    });
    // Before FreeLibrary, because the factory's code lives in the module.
    factory->Release();
  } else {
    std::printf("IClassFactory::CreateInstance: no class factory\n");
  }
  if (module != nullptr) FreeLibrary(module);
  CoUninitialize();
  return 0;
}
