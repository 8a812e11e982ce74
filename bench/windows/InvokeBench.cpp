// What a call of the control costs under Wine: GetNote and SetPan through our IDispatch::Invoke
// (with a script host's by-reference variants and with the typed references ITypeInfo::Invoke
// needs), through the vtable, and through the platform's ITypeInfo::Invoke on the same method;
// then loading the module and creating and initialising a control; and the module's size.
//   invoke_bench.exe <path of Corvanta.ocx> [iterations]
// Run with the stand-in winmm.dll as the prefix's system winmm and CORVANTA_WINE_OVERRIDES=winmm=n
// (bench/windows/CMakeLists.txt), so that Initialize opens a port without a sound device. Prints
// figures only; it asserts nothing.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/windows/BenchClock.h"
#include "control/windows/CorvantaInterface.h"
#include "ground/windows/ComBase.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"
#include "support/Members.h"

namespace {

using corvanta::_CorvantaCtrl;
using corvanta::com::ComPtr;
using corvanta::testing::kGetNote;
using corvanta::testing::kSetPan;

using corvanta::bench::Seconds;

// Nanoseconds per call, the best of five runs.
double PerCall(long iterations, const std::function<void()>& call) {
  // An untimed tenth of the calls runs first, so caches and lazy set-up settle before the clock
  // starts. With 200000 iterations that is 20000 warm-up calls, then five timed runs.
  for (long i = 0; i < iterations / 10; ++i) call();
  // Starts above any real time, so the first run always replaces it. The minimum is kept because
  // interruptions from other work can only lengthen a run.
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const double start = Seconds();
    for (long i = 0; i < iterations; ++i) call();
    // Seconds to nanoseconds, shared over the run: 0.02 s for 200000 calls gives 100 ns. The cost
    // of the loop and of std::function's indirect call is included in every figure alike.
    const double perCall = (Seconds() - start) * 1e9 / static_cast<double>(iterations);
    if (perCall < best) best = perCall;
  }
  return best;
}

// For set-up steps that later ones depend on. std::exit does not unwind wmain, so the COM pointers
// held there are not released on this path.
void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::printf("%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    std::exit(1);
  }
}

// One way of calling, with its nanoseconds per call for each of the two methods.
struct Row {
  const char* name;
  double getNote;
  double setPan;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: invoke_bench <Corvanta.ocx> [iterations]\n");
    return 2;
  }
  const long iterations = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 200000;
  CoInitialize(nullptr);

  // Loading and creating, once, as a host does at start.
  const double start = Seconds();
  HMODULE module = LoadLibraryW(argv[1]);
  if (module == nullptr) {
    std::printf("cannot load the module\n");
    return 1;
  }
  const double loaded = Seconds();
  // GetProcAddress returns a generic function type; the step through void (*)() keeps GCC from
  // warning about a cast between unlike signatures.
  const auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  // Asking the module itself for its factory bypasses the registry, so the control need not be
  // registered and the file named on the command line is the one measured.
  Check(getClassObject(corvanta::com::kClsid, IID_IClassFactory,
                       reinterpret_cast<void**>(factory.Put())),
        "DllGetClassObject");
  ComPtr<_CorvantaCtrl> control;
  Check(factory->CreateInstance(nullptr, corvanta::com::kIid,
                                reinterpret_cast<void**>(control.Put())),
        "CreateInstance");
  // The creation time therefore covers finding the export and getting the factory as well as
  // CreateInstance.
  const double created = Seconds();
  Check(control->Initialize(), "Initialize");
  const double initialized = Seconds();

  // Creating and initialising again, averaged, with the module and winmm already loaded.
  const double again = PerCall(200, [&] {
    // Local to the lambda, so its release at the closing brace falls inside the timed call.
    // PerCall makes 20 warm-up and 1000 timed rounds here.
    ComPtr<_CorvantaCtrl> other;
    factory->CreateInstance(nullptr, corvanta::com::kIid, reinterpret_cast<void**>(other.Put()));
    other->Initialize();
    other->DeActivate();
  });

  // The arguments: a script host's variables, and typed references.
  BSTR noteText = SysAllocString(L"C#");
  // The argument arrays below hold pointers to these variables, which must stay alive and
  // unchanged until the last timed call.
  short octave = 4, channel = 0, result = 0;
  long panning = 64;
  VARIANT noteVar, octaveVar, channelVar, panVar;
  V_VT(&noteVar) = VT_BSTR;
  V_BSTR(&noteVar) = noteText;
  V_VT(&octaveVar) = VT_I2;
  V_I2(&octaveVar) = octave;
  V_VT(&channelVar) = VT_I2;
  V_I2(&channelVar) = channel;
  // A short, although SetPan takes a long by reference: the script row for SetPan thus includes a
  // conversion, which the typed row, pointing at panning, does not need.
  V_VT(&panVar) = VT_I2;
  V_I2(&panVar) = 64;

  // DISPPARAMS lists arguments last to first, so element 0 is the octave or the panning and
  // element 1 the note or the channel.
  VARIANT scriptNote[2], scriptPan[2], typedNote[2], typedPan[2];
  // A variant that points at another variant: the callee has to follow the reference before it
  // finds the value and its type.
  V_VT(&scriptNote[0]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&scriptNote[0]) = &octaveVar;
  V_VT(&scriptNote[1]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&scriptNote[1]) = &noteVar;
  V_VT(&scriptPan[0]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&scriptPan[0]) = &panVar;
  V_VT(&scriptPan[1]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&scriptPan[1]) = &channelVar;
  // Here the reference has exactly the type of the method's parameter, so the address can be
  // passed on without conversion.
  V_VT(&typedNote[0]) = VT_BYREF | VT_I2;
  V_I2REF(&typedNote[0]) = &octave;
  V_VT(&typedNote[1]) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&typedNote[1]) = &noteText;
  V_VT(&typedPan[0]) = VT_BYREF | VT_I4;
  V_I4REF(&typedPan[0]) = &panning;
  V_VT(&typedPan[1]) = VT_BYREF | VT_I2;
  V_I2REF(&typedPan[1]) = &channel;
  // The fields are the arguments, the named-argument ids, the argument count and the named count;
  // both arguments are positional.
  DISPPARAMS scriptNoteParams = {scriptNote, nullptr, 2, 0};
  DISPPARAMS scriptPanParams = {scriptPan, nullptr, 2, 0};
  DISPPARAMS typedNoteParams = {typedNote, nullptr, 2, 0};
  DISPPARAMS typedPanParams = {typedPan, nullptr, 2, 0};

  // The platform's binding works on the vtable interface's type information.
  ComPtr<ITypeInfo> dispatchInfo, interfaceInfo;
  Check(control->GetTypeInfo(0, 0, dispatchInfo.Put()), "GetTypeInfo");
  HREFTYPE interfaceRef = 0;
  // For a dual interface, index -1 asks the dispatch description for its vtable counterpart.
  Check(dispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &interfaceRef),
        "GetRefTypeOfImplType(-1)");
  Check(dispatchInfo->GetRefTypeInfo(interfaceRef, interfaceInfo.Put()), "GetRefTypeInfo");

  VARIANT out;
  VariantInit(&out);
  // Same parameters as the lambda below, so the timed rows differ in the binding and not in the
  // caller. A null value means no result is wanted, as for SetPan.
  const auto invoke = [&](DISPID member, DISPPARAMS& params, VARIANT* value) {
    control->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, value, nullptr, nullptr);
  };
  const auto typeInfoInvoke = [&](DISPID member, DISPPARAMS& params, VARIANT* value) {
    // The instance parameter is an untyped pointer the compiler cannot check: it must be the
    // interface whose vtable interfaceInfo describes.
    interfaceInfo->Invoke(static_cast<IDispatch*>(control.Get()), member, DISPATCH_METHOD, &params,
                          value, nullptr, nullptr);
  };
  // Both bindings must agree before their times mean anything.
  invoke(kGetNote, typedNoteParams, &out);
  const short ours = V_I2(&out);
  // Emptied so that a result left by the first binding cannot pass for one from the second.
  VariantInit(&out);
  typeInfoInvoke(kGetNote, typedNoteParams, &out);
  // C# in octave 4 must come out as 61, one above middle C at 60, so two bindings that agree on a
  // wrong note are refused too.
  if (V_VT(&out) != VT_I2 || V_I2(&out) != ours || ours != 61) {
    std::printf("the two bindings disagree: ours %d, ITypeInfo::Invoke vt %d value %d\n", ours,
                V_VT(&out), V_I2(&out));
    return 1;
  }

  // The ratios below pick rows by index, so a new row belongs at the end or the indices must
  // change. A braced list is evaluated in order, so the measurements run top to bottom, GetNote
  // before SetPan. The result is a VT_I2, which owns nothing, so out can be overwritten without
  // clearing.
  const Row rows[] = {
      {"vtable call", PerCall(iterations, [&] { control->GetNote(&noteText, &octave, &result); }),
       PerCall(iterations, [&] { control->SetPan(&channel, &panning); })},
      {"our Invoke, typed references",
       PerCall(iterations, [&] { invoke(kGetNote, typedNoteParams, &out); }),
       PerCall(iterations, [&] { invoke(kSetPan, typedPanParams, nullptr); })},
      {"our Invoke, script variables",
       PerCall(iterations, [&] { invoke(kGetNote, scriptNoteParams, &out); }),
       PerCall(iterations, [&] { invoke(kSetPan, scriptPanParams, nullptr); })},
      {"ITypeInfo::Invoke, typed references",
       PerCall(iterations, [&] { typeInfoInvoke(kGetNote, typedNoteParams, &out); }),
       PerCall(iterations, [&] { typeInfoInvoke(kSetPan, typedPanParams, nullptr); })},
  };

  std::printf("per call, ns (best of 5 runs of %ld calls)   GetNote   SetPan\n", iterations);
  for (const auto& row : rows) {
    std::printf("  %-38s %8.1f %8.1f\n", row.name, row.getNote, row.setPan);
  }
  std::printf("ratios                                   GetNote   SetPan\n");
  // How many times the direct call's cost: 50 ns against 10 ns prints 5.00.
  std::printf("  %-38s %8.2f %8.2f\n", "our Invoke (typed) / vtable",
              rows[1].getNote / rows[0].getNote, rows[1].setPan / rows[0].setPan);
  std::printf("  %-38s %8.2f %8.2f\n", "our Invoke (script) / vtable",
              rows[2].getNote / rows[0].getNote, rows[2].setPan / rows[0].setPan);
  // Below 1 means our Invoke is the faster of the two.
  std::printf("  %-38s %8.2f %8.2f\n", "our Invoke (typed) / ITypeInfo::Invoke",
              rows[1].getNote / rows[3].getNote, rows[1].setPan / rows[3].setPan);

  std::printf("load module %.2f ms, create %.3f ms, first Initialize %.3f ms\n",
              (loaded - start) * 1e3, (created - loaded) * 1e3, (initialized - created) * 1e3);
  std::printf("create + Initialize + DeActivate + Release again: %.1f us\n", again / 1e3);

  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(argv[1], GetFileExInfoStandard, &attributes)) {
    std::printf("module size: %lu bytes (%.1f KB)\n", attributes.nFileSizeLow,
                attributes.nFileSizeLow / 1024.0);
  }

  VariantClear(&out);
  control->DeActivate();
  SysFreeString(noteText);
  // The remaining references go while the module is still loaded, since releasing them runs its
  // code.
  interfaceInfo = ComPtr<ITypeInfo>();
  dispatchInfo = ComPtr<ITypeInfo>();
  control = ComPtr<_CorvantaCtrl>();
  factory = ComPtr<IClassFactory>();
  return 0;
}
