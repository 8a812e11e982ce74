// A seeded random sweep of IDispatch::Invoke: every member identifier (and unknown ones), 0 to 6
// arguments of every type a script host can send, in every by-reference form, named arguments
// with unknown and repeated identifiers, and null DISPPARAMS, result, EXCEPINFO and argument
// error pointers. Every call must end in one of the answers a dispatch caller expects, change
// none of the caller's arguments (compared deeply: strings, array data, interface reference
// counts) and leave no note sounding.
//
// Environment: CORVANTA_SWEEP_SEED (the seed; printed at the start and with every failure),
// CORVANTA_SWEEP_CALLS and CORVANTA_SWEEP_SECONDS (whichever bound comes first ends the sweep),
// CORVANTA_SWEEP_TRACE=1 (prints each call before making it, to find the one that crashes).
//
// PlayNote's Length: an argument that would hold a note longer than 10 ms is replaced by one of
// 1 ms before the call, so that the sweep stays fast; every other argument goes as generated.
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "NoteLedger.h"
#include "control/MethodTable.h"
#include "support/ComClient.h"

namespace corvanta::testing {
namespace {

// Zero-based place of Length among PlayNote's parameters. The same number serves as its
// named-argument identifier, because a named identifier here is the parameter's position;
// ShortenLength compares it both ways.
constexpr std::size_t kLengthPosition = 2;

// The log is constructed by the first call, which is why the test calls this once before it
// creates the control and reads the same object again at the end.
WinmmLog& Log() {
  static WinmmLog log(ProcessLogName(L"corvanta-sweep-winmm-"));
  return log;
}

// Empty text gives the fallback. Base 0 lets the value be written as 0x1F (31) as well as in
// decimal, but a leading zero means octal, so 010 is 8. Text that is no number gives 0 and not the
// fallback: as a call or second limit, that makes no calls at all, and the test then fails for
// want of a note.
unsigned long EnvironmentNumber(const wchar_t* name, unsigned long fallback) {
  const std::wstring text = Environment(name);
  return text.empty() ? fallback : std::wcstoul(text.c_str(), nullptr, 0);
}

// An object of the host's that it passes as an argument: with or without IDispatch, whose value
// (DISPID_VALUE) is the Integer 0 or a failure. Its references are counted, never freed.
class HostObject final : public IDispatch {
 public:
  HostObject(bool dispatch, HRESULT valueResult) : dispatch_(dispatch), valueResult_(valueResult) {}

  // Without dispatch_ the object admits only to being an IUnknown, although the class derives from
  // IDispatch, so a caller that needs its value is refused here. On success the caller owns the
  // reference just added.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || (dispatch_ && IsEqualIID(iid, IID_IDispatch))) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The count is only bookkeeping: the objects are members of Sweep, so reaching zero must not
  // delete them.
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count_); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--count_); }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  // Only DISPID_VALUE is answered. A failing valueResult_ is returned before the result is
  // touched; otherwise the answer is the Integer 0.
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    ++invokes_;
    if (member != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(valueResult_)) return valueResult_;
    if (result != nullptr) {
      V_VT(result) = VT_I2;
      V_I2(result) = 0;
    }
    return S_OK;
  }

  long Count() const { return count_; }
  long Invokes() const { return invokes_; }

 private:
  bool dispatch_;
  HRESULT valueResult_;
  // Starts at 1 for the owning Sweep, so a call that balances its references brings the count back
  // to exactly 1.
  long count_ = 1;
  long invokes_ = 0;
};

// The single source of chance for the sweep. The same seed repeats the same draws with the same
// standard library, so adding, removing or reordering a draw anywhere changes every call generated
// after it.
class Random {
 public:
  explicit Random(unsigned long seed) : engine_(seed) {}
  // Gives 0 to n - 1. The precondition is n > 0: with n = 0 the upper bound would wrap to the
  // largest size_t. That is why callers test for an empty range before they draw.
  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }
  bool Percent(unsigned percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }
  // The engine yields 32 bits, so the upper half of the result is zero. Cast to a DISPID, about
  // half of the values come out negative.
  std::uint64_t Bits() { return engine_(); }

 private:
  std::mt19937 engine_;
};

// Values at and around the limits of the Byte, Integer and Long types. The generators cast them to
// the argument's own width, so one entry gives several values: 65535 becomes -1 as a SHORT, 255 as
// a BYTE and stays 65535 as a ULONG.
constexpr long long kIntegers[] = {0,
                                   1,
                                   -1,
                                   2,
                                   9,
                                   15,
                                   16,
                                   60,
                                   100,
                                   127,
                                   128,
                                   129,
                                   255,
                                   256,
                                   316,
                                   32767,
                                   -32768,
                                   32768,
                                   -32769,
                                   65535,
                                   65536,
                                   -144,
                                   -176,
                                   32624,
                                   2147483647LL,
                                   -2147483647LL - 1,
                                   4294967295LL,
                                   9223372036854775807LL};
// Fractions on both sides of rounding limits (32767.4 rounds to an Integer, 32767.5 to 32768,
// which no longer fits), magnitudes beyond Single or Long, the smallest positive Double, and the
// values that are not finite.
constexpr double kReals[] = {0.0,
                             -0.0,
                             0.001,
                             0.5,
                             -1.0,
                             60.4,
                             60.5,
                             127.9,
                             32767.4,
                             32767.5,
                             -32768.5,
                             2147483647.5,
                             1e30,
                             4e38,
                             1e308,
                             -1e308,
                             5e-324,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
const wchar_t* const kTexts[] = {
    L"",         L"C", L"c#",     L"DES",    L"H",     L"violin", L"Acoustic Grand Piano",
    L" Violin ", L"1", L"-1",     L"1e308",  L"0.001", L"&H7FFF", L"32768",
    L"NaN",      L"x", L"\xD800", L"Gunshot"};

// The arguments of one call, laid out as a host lays them out, with every level of indirection
// kept alive for the length of the call.
struct Slot {
  VARIANT value;                 // the value itself; owns its string, array or reference
  // A deep chain of six references uses entries 0 to 4, the sixth reference being the argument
  // itself, so six entries are enough.
  std::array<VARIANT, 6> chain;  // the by-reference variants leading to it
  // The form as drawn. Build may fall back to another one for a type that has no reference form,
  // and Summary still prints this number.
  int form = 0;
};

// How Build presents a value in the argument array. kFormCount has to stay last, since it is the
// bound of the draw; kDeepChain is what the default branch of Build handles.
enum Form { kValue, kRef, kRefVariant, kRefVariantRef, kNullRef, kDeepChain, kFormCount };

// Makes one random call at a time and judges it. Call draws a member, arguments, flags and
// optional pointers, takes a Snapshot, invokes the control, takes a second Snapshot and checks the
// answer against the method table. It frees what it generated before it returns, so nothing but
// the random state, the set of answers and the reference counts carries over to the next call.
class Sweep {
 public:
  // The control is borrowed without a reference of its own, so the caller must keep it alive for
  // as long as Call is used.
  Sweep(unsigned long seed, IDispatch* control)
      : random_(seed),
        control_(control),
        zero_(true, S_OK),
        failing_(true, E_FAIL),
        unknown_(false, S_OK) {
    bigText_.assign(1 << 19, L'A');  // 1 MB of characters
  }

  // One random call; returns a failure description, or "" when the call met every rule.
  std::string Call(unsigned long index, bool trace) {
    const DISPID member = PickMember();
    // Null for an identifier outside the table. Such a call still goes out, with no parameters to
    // aim at and no result expected.
    const MethodInfo* method = FindMethod(static_cast<Long>(member));
    const std::size_t parameterCount = method ? method->parameters.size() : 0;

    // Half the calls send only the types a script sends for these parameters, positionally, so
    // that many reach the control's methods.
    const bool plausible = random_.Percent(50);
    // Three quarters of the calls to a known method send exactly as many arguments as it has
    // parameters; the others send 0 to 6. The draw comes before the test of method, so it is used
    // up for unknown members too.
    std::size_t count = random_.Percent(75) && method ? parameterCount : random_.Below(7);
    std::size_t named =
        plausible || random_.Percent(60) || count == 0 ? 0 : 1 + random_.Below(count);
    // Here cNamedArgs exceeds cArgs, for example 3 names with 2 arguments. The identifier array
    // really has that many entries, while the argument array does not.
    if (count > 0 && random_.Percent(1)) named = count + 1;  // more names than arguments
    std::vector<DISPID> ids(named);
    for (auto& id : ids) {
      // Identifiers that do not belong to the usual positions; PlayNote's four parameters are 0 to
      // 3, so 4 is the first beyond them. Each identifier is drawn on its own, which is how
      // repeated ones arise.
      const DISPID odd[] = {
          DISPID_UNKNOWN, DISPID_PROPERTYPUT, 4, 5, 6, static_cast<DISPID>(random_.Bits())};
      id = parameterCount > 0 && random_.Percent(75)
               ? static_cast<DISPID>(random_.Below(parameterCount))
               : random_.Pick(odd);
    }

    // The vector gets its full size here and must not grow later: Build stores pointers to each
    // slot's value and chain in the arguments, and a reallocation would leave them dangling.
    std::vector<Slot> slots(count);
    for (auto& slot : slots) {
      slot.value = plausible ? PlausibleValue() : RandomValue();
      slot.form = static_cast<int>(random_.Below(kFormCount));
    }
    // Has to run before Build, which copies the value into the argument for the by-value form; a
    // replacement made later would not reach that copy.
    if (member == kPlayNote) ShortenLength(slots, ids);
    // These are shallow copies or references, and the slots keep ownership of strings, arrays and
    // objects. Clearing both an argument and its slot would free the same data twice.
    std::vector<VARIANT> arguments(count);
    for (std::size_t i = 0; i < count; ++i) arguments[i] = Build(slots[i]);

    DISPPARAMS params = {arguments.data(), ids.data(), static_cast<UINT>(count),
                         static_cast<UINT>(named)};
    // The counts stay as they were while the pointer is null. The snapshots still read the vector
    // itself, so they work in this case too.
    if (count > 0 && random_.Percent(1)) params.rgvarg = nullptr;
    if (named > 0 && random_.Percent(1)) params.rgdispidNamedArgs = nullptr;
    const bool noParams = random_.Percent(2);
    // Repeated entries weigh the draw towards method calls. A plausible call picks only from the
    // first two, so those must remain forms that a script uses to call a method.
    const WORD flagChoices[] = {DISPATCH_METHOD,
                                DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                DISPATCH_METHOD,
                                DISPATCH_PROPERTYGET,
                                DISPATCH_PROPERTYPUT,
                                DISPATCH_PROPERTYPUTREF,
                                0,
                                static_cast<WORD>(random_.Bits())};
    const WORD flags = plausible ? flagChoices[random_.Below(2)] : random_.Pick(flagChoices);
    const IID& iid = random_.Percent(3) ? IID_IDispatch : IID_NULL;
    const bool withResult = random_.Percent(80);
    const bool withException = random_.Percent(80);
    const bool withArgumentError = random_.Percent(80);

    // Built before the call, while the slots still hold their values; they are cleared before the
    // failure text is put together. The flush below gets the trace line out even if the call ends
    // the process.
    const std::string description = Summary(member, flags, count, ids, slots, noParams);
    if (trace) std::printf("call %lu: %s\n", index, description.c_str());
    std::fflush(stdout);

    const std::string before = Snapshot(arguments, ids);
    VARIANT result;
    // Starting from an error variant makes an untouched result visible: its type matches neither
    // VT_EMPTY nor the type of a real result.
    V_VT(&result) = VT_ERROR;  // Invoke must set it whatever it finds
    V_ERROR(&result) = E_FAIL;
    EXCEPINFO exception = {};
    UINT argumentError = kUntouched;
    const HRESULT hr = control_->Invoke(
        member, iid, random_.Percent(50) ? 0 : 0x0409, flags, noParams ? nullptr : &params,
        withResult ? &result : nullptr, withException ? &exception : nullptr,
        withArgumentError ? &argumentError : nullptr);
    // Taken before anything is cleared, because it follows the same pointers into the slots as the
    // first snapshot did.
    const std::string after = Snapshot(arguments, ids);

    std::string failure;
    if (!Allowed(hr)) failure += " unexpected HRESULT " + Hex(hr) + ";";
    if (before != after) failure += " an argument changed;";
    if (withResult) {
      const VARTYPE vt = V_VT(&result);
      const bool expectResult = hr == S_OK && method && method->result != ResultType::None;
      // A call of a String method holds the empty String from its start, whatever fails.
      const bool stringCall = method && method->result == ResultType::String &&
                              IsEqualIID(iid, IID_NULL) && (flags & DISPATCH_METHOD) != 0 &&
                              (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0;
      // The String case comes first because it holds for failed calls too. An Integer method that
      // fails must leave VT_EMPTY and one that succeeds VT_I2; a String method called by a method
      // flag with IID_NULL must leave VT_BSTR either way, and the next check demands that it be
      // empty after a failure.
      const VARTYPE expected = stringCall                              ? VT_BSTR
                               : !expectResult                         ? VT_EMPTY
                               : method->result == ResultType::Integer ? VT_I2
                                                                       : VT_BSTR;
      if (vt != expected) failure += " result of type " + std::to_string(vt) + ";";
      if (stringCall && hr != S_OK && vt == VT_BSTR && SysStringLen(V_BSTR(&result)) != 0) {
        failure += " a failed call left a String that is not empty;";
      }
      VariantClear(&result);
    }
    if (withException) {
      // A run-time error travels as 0x800A0000 plus its number, whose facility is
      // FACILITY_CONTROL: 0x800A01C5 is error 453. The HRESULT alone does not say which error it
      // was, so both the code and a description are required.
      if (hr == DISP_E_EXCEPTION && (HRESULT_FACILITY(exception.scode) != FACILITY_CONTROL ||
                                     exception.bstrDescription == nullptr)) {
        failure += " EXCEPINFO without a run-time error (scode " + Hex(exception.scode) + ");";
      }
      if (hr != DISP_E_EXCEPTION && (exception.bstrDescription || exception.scode)) {
        failure += " EXCEPINFO filled without DISP_E_EXCEPTION;";
      }
      // The caller owns the three strings whatever the outcome. The structure started as zeros,
      // and SysFreeString accepts null, so strings that were not filled need no test.
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
    }
    // The index is optional, but once written it must name an argument that was sent and come with
    // an error about an argument. With 2 arguments, only 0 and 1 pass.
    if (withArgumentError && argumentError != kUntouched &&
        (argumentError >= count ||
         (hr != DISP_E_TYPEMISMATCH && hr != DISP_E_PARAMNOTFOUND && hr != DISP_E_OVERFLOW &&
          hr != DISP_E_PARAMNOTOPTIONAL && hr != DISP_E_BADVARTYPE))) {
      failure += " puArgErr " + std::to_string(argumentError) + " with " + Hex(hr) + ";";
    }
    // Gives back the references that RandomValue added for object arguments, so it must come
    // before the counts are compared with 1. The control's own count is checked once, after the
    // whole sweep.
    for (auto& slot : slots) VariantClear(&slot.value);
    if (zero_.Count() != 1 || failing_.Count() != 1 || unknown_.Count() != 1) {
      failure += " a host object's reference count changed;";
    }
    results_.insert(hr);
    return failure.empty() ? "" : description + " ->" + failure;
  }

  const std::set<HRESULT>& Results() const { return results_; }

 private:
  // Marks an argument error that Invoke never wrote. A call has few arguments, so it cannot be
  // mistaken for a real index.
  static constexpr UINT kUntouched = 0xDEADBEEF;

  // A run-time error must arrive wrapped as DISP_E_EXCEPTION; a bare 0x800A code, which an
  // early-bound call may return, counts as a failure here.
  static bool Allowed(HRESULT hr) {
    const HRESULT allowed[] = {S_OK,
                               DISP_E_MEMBERNOTFOUND,
                               DISP_E_UNKNOWNINTERFACE,
                               E_INVALIDARG,
                               DISP_E_BADPARAMCOUNT,
                               DISP_E_PARAMNOTFOUND,
                               DISP_E_PARAMNOTOPTIONAL,
                               DISP_E_TYPEMISMATCH,
                               DISP_E_OVERFLOW,
                               DISP_E_BADVARTYPE,
                               DISP_E_EXCEPTION,
                               E_OUTOFMEMORY};
    for (HRESULT a : allowed) {
      if (hr == a) return true;
    }
    return false;
  }

  // The second list is only likely to miss. Call looks every identifier up again, so a random one
  // that happens to name a real method is judged as that method.
  DISPID PickMember() {
    if (random_.Percent(85)) return kMethodTable[random_.Below(kMethodTable.size())].memberId;
    const DISPID unknown[] = {0,
                              DISPID_VALUE,
                              DISPID_UNKNOWN,
                              DISPID_NEWENUM,
                              0x60030000,
                              0x60030005,
                              0x60030007,
                              0x6003000A,
                              0x6003000C,
                              0x60020000,
                              static_cast<DISPID>(random_.Bits())};
    return random_.Pick(unknown);
  }

  // Mostly a channel, or a key or velocity.
  long long SmallInteger() {
    // Out of 100 draws about 40 fall in 0 to 15, 30 in 0 to 127, and 30 come from the limits and
    // random values of RandomInteger.
    if (random_.Percent(40)) return static_cast<long long>(random_.Below(16));
    return random_.Percent(50) ? static_cast<long long>(random_.Below(128)) : RandomInteger();
  }

  long long RandomInteger() {
    // The two branches differ in sign, so the conditional goes through an unsigned 64-bit value.
    // Converting back on return restores negative entries: -1 passes as all ones and comes out as
    // -1.
    return random_.Percent(80) ? random_.Pick(kIntegers) : random_.Bits();
  }

  SAFEARRAY* RandomArray(VARTYPE& type) {
    const VARTYPE types[] = {VT_I2, VT_I4, VT_R8, VT_BSTR, VT_VARIANT, VT_UI1};
    type = random_.Pick(types);
    const ULONG length = static_cast<ULONG>(random_.Below(4));
    // Length 0 to 3 and lower bound 0 to 2 vary independently, so empty arrays and arrays that do
    // not start at 0 both occur. The indexes below include the bound: length 3 from bound 2 fills
    // 2, 3 and 4.
    SAFEARRAY* array = SafeArrayCreateVector(type, static_cast<LONG>(random_.Below(3)), length);
    if (array == nullptr) return nullptr;
    for (ULONG i = 0; i < length; ++i) {
      LONG at = static_cast<LONG>(i) + array->rgsabound[0].lLbound;
      VARIANT element;
      V_VT(&element) = VT_I4;
      V_I4(&element) = static_cast<LONG>(RandomInteger());
      switch (type) {
        case VT_I2: {
          SHORT v = static_cast<SHORT>(RandomInteger());
          SafeArrayPutElement(array, &at, &v);
          break;
        }
        case VT_I4: {
          LONG v = static_cast<LONG>(RandomInteger());
          SafeArrayPutElement(array, &at, &v);
          break;
        }
        case VT_R8: {
          double v = random_.Pick(kReals);
          SafeArrayPutElement(array, &at, &v);
          break;
        }
        case VT_BSTR: {
          BSTR v = SysAllocString(random_.Pick(kTexts));
          // SafeArrayPutElement takes the BSTR itself, not its address, and stores a copy, so the
          // original has to be freed here.
          SafeArrayPutElement(array, &at, v);
          SysFreeString(v);
          break;
        }
        case VT_VARIANT: SafeArrayPutElement(array, &at, &element); break;
        default: {
          BYTE v = static_cast<BYTE>(RandomInteger());
          SafeArrayPutElement(array, &at, &v);
          break;
        }
      }
    }
    return array;
  }

  // Only Integer, Long, Double and String, in equal shares, with numbers that are mostly small.
  // The caller owns the returned value, as with RandomValue.
  VARIANT PlausibleValue() {
    VARIANT v;
    VariantInit(&v);
    switch (random_.Below(4)) {
      case 0:
        V_VT(&v) = VT_I2;
        V_I2(&v) = static_cast<SHORT>(SmallInteger());
        break;
      case 1:
        V_VT(&v) = VT_I4;
        V_I4(&v) = static_cast<LONG>(SmallInteger());
        break;
      case 2:
        V_VT(&v) = VT_R8;
        V_R8(&v) =
            random_.Percent(70) ? static_cast<double>(random_.Below(128)) : random_.Pick(kReals);
        break;
      default:
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(random_.Pick(kTexts));
        break;
    }
    return v;
  }

  // Draws from nearly the whole range of variant types; Double and String have two cases each and
  // so come up twice as often. The caller must clear the returned variant, which frees its string
  // or array or releases its object.
  VARIANT RandomValue() {
    VARIANT v;
    VariantInit(&v);
    switch (random_.Below(24)) {
      case 0: break;  // VT_EMPTY
      case 1: V_VT(&v) = VT_NULL; break;
      case 2:
        V_VT(&v) = VT_I1;
        V_I1(&v) = static_cast<CHAR>(RandomInteger());
        break;
      case 3:
        V_VT(&v) = VT_I2;
        V_I2(&v) = static_cast<SHORT>(RandomInteger());
        break;
      case 4:
        V_VT(&v) = VT_I4;
        V_I4(&v) = static_cast<LONG>(RandomInteger());
        break;
      case 5:
        V_VT(&v) = VT_I8;
        V_I8(&v) = RandomInteger();
        break;
      case 6:
        V_VT(&v) = VT_UI1;
        V_UI1(&v) = static_cast<BYTE>(RandomInteger());
        break;
      case 7:
        V_VT(&v) = VT_UI2;
        V_UI2(&v) = static_cast<USHORT>(RandomInteger());
        break;
      case 8:
        V_VT(&v) = random_.Percent(50) ? VT_UI4 : VT_UINT;
        V_UI4(&v) = static_cast<ULONG>(RandomInteger());
        break;
      case 9:
        V_VT(&v) = VT_UI8;
        V_UI8(&v) = static_cast<ULONGLONG>(RandomInteger());
        break;
      case 10:
        V_VT(&v) = VT_INT;
        V_INT(&v) = static_cast<INT>(RandomInteger());
        break;
      case 11:
        V_VT(&v) = VT_R4;
        V_R4(&v) = static_cast<float>(random_.Pick(kReals));
        break;
      case 12:
      case 13:
        V_VT(&v) = VT_R8;
        V_R8(&v) =
            random_.Percent(80) ? random_.Pick(kReals) : static_cast<double>(RandomInteger());
        break;
      case 14:
        V_VT(&v) = VT_CY;
        V_CY(&v).int64 = random_.Percent(50) ? RandomInteger() : RandomInteger() * 10000;
        break;
      case 15:
        V_VT(&v) = VT_DATE;
        V_DATE(&v) =
            random_.Percent(50) ? random_.Pick(kReals) : static_cast<double>(RandomInteger());
        break;
      case 16:
      case 17: {
        V_VT(&v) = VT_BSTR;
        const std::size_t kind = random_.Below(20);
        if (kind == 0) {
          // A null BSTR stands for the empty string by COM convention, so it is a legitimate
          // argument and not a malformed one.
          V_BSTR(&v) = nullptr;
        } else if (kind == 1) {
          V_BSTR(&v) = SysAllocStringLen(bigText_.data(), static_cast<UINT>(bigText_.size()));
        } else if (kind <= 3) {
          const wchar_t* embedded[] = {L"Vio\0lin", L"C\0#", L"\0"};
          const wchar_t* text = embedded[random_.Below(3)];
          V_BSTR(&v) = SysAllocStringLen(text, 3);
        } else {
          V_BSTR(&v) = SysAllocString(random_.Pick(kTexts));
        }
        break;
      }
      case 18: {
        V_VT(&v) = VT_DISPATCH;
        // Includes the control itself, so that it can receive its own pointer as an argument. The
        // reference added below is released when Call clears the slot.
        IDispatch* objects[] = {nullptr, &zero_, &failing_, control_};
        V_DISPATCH(&v) = random_.Pick(objects);
        if (V_DISPATCH(&v)) V_DISPATCH(&v)->AddRef();
        break;
      }
      case 19: {
        V_VT(&v) = VT_UNKNOWN;
        IUnknown* objects[] = {nullptr, &unknown_, &zero_};
        V_UNKNOWN(&v) = random_.Pick(objects);
        if (V_UNKNOWN(&v)) V_UNKNOWN(&v)->AddRef();
        break;
      }
      case 20: {
        V_VT(&v) = VT_ERROR;
        // DISP_E_PARAMNOTFOUND in an error variant is how a host marks an omitted argument; the
        // other codes are ordinary error values.
        const SCODE codes[] = {DISP_E_PARAMNOTFOUND, S_OK, E_FAIL, 5};
        V_ERROR(&v) = random_.Pick(codes);
        break;
      }
      case 21:
        V_VT(&v) = VT_BOOL;
        // About 40 in 100 are true, 36 are false, and 24 hold 5, which is neither of the two
        // defined Boolean values.
        V_BOOL(&v) = random_.Percent(40) ? VARIANT_TRUE : random_.Percent(60) ? VARIANT_FALSE : 5;
        break;
      case 22: {
        DECIMAL d = {};
        // 28 is the largest scale a DECIMAL allows, so the draw from 0 to 28 stays valid.
        d.scale = static_cast<BYTE>(random_.Percent(30) ? random_.Below(29) : 0);
        d.sign = random_.Percent(30) ? DECIMAL_NEG : 0;
        d.Hi32 = random_.Percent(20) ? 0xFFFFFFFFu : 0;
        d.Lo64 =
            random_.Percent(50) ? static_cast<ULONGLONG>(random_.Pick(kIntegers)) : random_.Bits();
        V_DECIMAL(&v) = d;  // overlays the whole variant, so the type comes after it
        V_VT(&v) = VT_DECIMAL;
        break;
      }
      default: {
        if (random_.Percent(15)) {  // a type no variant may carry
          const VARTYPE bad[] = {VT_VOID, VT_HRESULT, 0x7FFF};
          V_VT(&v) = random_.Pick(bad);
          break;
        }
        VARTYPE type = VT_EMPTY;
        SAFEARRAY* array = random_.Percent(10) ? nullptr : RandomArray(type);
        // A null array still needs an element type, and type is then VT_EMPTY or belongs to an
        // array that could not be made, so VT_I2 stands in for it.
        V_VT(&v) = static_cast<VARTYPE>(VT_ARRAY | (array ? type : VARTYPE{VT_I2}));
        V_ARRAY(&v) = array;
        break;
      }
    }
    return v;
  }

  // Replaces a Length argument that would hold the note longer than 10 ms: the entry that
  // feeds the third parameter by position, and every entry named as it.
  void ShortenLength(std::vector<Slot>& slots, const std::vector<DISPID>& ids) {
    const std::size_t count = slots.size();
    for (std::size_t i = 0; i < count; ++i) {
      // Arguments lie in reverse order with the named ones first, so entry i feeds parameter count
      // - 1 - i. With 4 arguments and no names, entry 1 is Length (4 - 1 - 1 = 2). Every named
      // entry is tested by its identifier instead, so repeated names are all caught.
      const bool positional = i >= ids.size() && count - 1 - i == kLengthPosition;
      const bool named = i < ids.size() && ids[i] == static_cast<DISPID>(kLengthPosition);
      if (!positional && !named) continue;
      VARIANT seconds;
      VariantInit(&seconds);
      // The conversion makes one test cover numbers, numeric strings and objects, whose default
      // value it fetches. A value that does not convert stays as generated, as do zero, negative
      // values and NaN, for which the comparison is false; positive infinity is replaced.
      if (SUCCEEDED(VariantChangeType(&seconds, &slots[i].value, 0, VT_R8)) &&
          V_R8(&seconds) > 0.01) {
        VariantClear(&slots[i].value);
        V_VT(&slots[i].value) = VT_R8;
        V_R8(&slots[i].value) = 0.001;
      }
      VariantClear(&seconds);
    }
  }

  // Types that Build must not combine with VT_BYREF directly; it passes them through a reference
  // to the whole variant instead.
  static bool HasReferenceForm(VARTYPE vt) {
    return vt != VT_EMPTY && vt != VT_NULL && vt != VT_VOID && vt != VT_HRESULT && vt != 0x7FFF;
  }

  static void* Storage(VARIANT& value) {
    // A DECIMAL overlays the variant from its first byte, while other values begin at the union
    // further in, so the two need different addresses.
    if (V_VT(&value) == VT_DECIMAL) return &V_DECIMAL(&value);
    return &V_I2(&value);  // the union's start, whatever the type
  }

  // Makes the argument that the control sees from a slot. The result owns nothing and may point
  // into the slot, so it is valid only while the slot stays in place and uncleared.
  VARIANT Build(Slot& slot) {
    const VARTYPE vt = V_VT(&slot.value);
    VARIANT top;
    VariantInit(&top);
    int form = slot.form;
    if (!HasReferenceForm(vt) && (form == kRef || form == kRefVariantRef || form == kNullRef)) {
      form = kRefVariant;
    }
    switch (form) {
      case kValue: top = slot.value; break;
      // For an array the type includes VT_ARRAY, and the reference then leads to the stored
      // SAFEARRAY pointer, which is the level of indirection that Describe expects.
      case kRef:
        V_VT(&top) = static_cast<VARTYPE>(VT_BYREF | vt);
        V_BYREF(&top) = Storage(slot.value);
        break;
      case kNullRef:
        V_VT(&top) = static_cast<VARTYPE>(VT_BYREF | vt);
        V_BYREF(&top) = nullptr;
        break;
      case kRefVariant:
        V_VT(&top) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&top) = &slot.value;
        break;
      case kRefVariantRef:
        // Two steps: the argument refers to a variant that is itself a typed reference to the
        // value.
        V_VT(&slot.chain[0]) = static_cast<VARTYPE>(VT_BYREF | vt);
        V_BYREF(&slot.chain[0]) = Storage(slot.value);
        V_VT(&top) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&top) = &slot.chain[0];
        break;
      default: {  // a chain of variables referring to variables, 2 to 6 deep
        // chain[0] refers to the value and each later entry to the one before it. At depth 2 the
        // loop does not run and the argument refers to chain[0]; at depth 6 it refers to chain[4].
        const std::size_t depth = 2 + random_.Below(5);
        V_VT(&slot.chain[0]) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&slot.chain[0]) = &slot.value;
        for (std::size_t i = 1; i < depth - 1; ++i) {
          V_VT(&slot.chain[i]) = VT_BYREF | VT_VARIANT;
          V_VARIANTREF(&slot.chain[i]) = &slot.chain[i - 1];
        }
        V_VT(&top) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&top) = &slot.chain[depth - 2];
        break;
      }
    }
    return top;
  }

  // Everything a call could change, byte for byte: each argument, whatever it refers to, string
  // contents, array descriptors and data, and the reference counts of the host's objects.
  std::string Snapshot(const std::vector<VARIANT>& arguments, const std::vector<DISPID>& ids) {
    // The string serves as a byte buffer, so zeros inside it are ordinary content. Pointers are
    // recorded as well as what they lead to, so swapping a string for an equal copy counts as a
    // change.
    std::string out(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(DISPID));
    for (const auto& argument : arguments) Describe(&argument, out, 0);
    return out;
  }

  void Append(std::string& out, const void* data, std::size_t size) {
    if (size > 0) out.append(static_cast<const char*>(data), size);
  }

  void DescribeObject(IUnknown* object, std::string& out) {
    if (object == nullptr) return;
    // Objects in arguments come only from the lists in RandomValue, so whatever is not the control
    // is a HostObject and the cast holds. Another kind of object added there needs its own branch
    // here.
    const long count = object == static_cast<IUnknown*>(control_)
                           ? RefCount(control_)
                           : static_cast<HostObject*>(static_cast<IDispatch*>(object))->Count();
    Append(out, &count, sizeof count);
  }

  void DescribeArray(const SAFEARRAY* array, VARTYPE type, std::string& out) {
    if (array == nullptr) return;
    // SAFEARRAY already contains one bound, so only further dimensions add to its size. The header
    // includes the lock count, so an array left locked by the call shows up as a change.
    Append(out, array, sizeof(SAFEARRAY) + (array->cDims - 1) * sizeof(SAFEARRAYBOUND));
    ULONG elements = 1;
    for (USHORT d = 0; d < array->cDims; ++d) elements *= array->rgsabound[d].cElements;
    Append(out, array->pvData, elements * array->cbElements);
    // The data copied above holds only pointers for strings and nested variants, so their contents
    // have to be followed element by element.
    for (ULONG i = 0; i < elements; ++i) {
      if (type == VT_BSTR) {
        const BSTR text = static_cast<const BSTR*>(array->pvData)[i];
        if (text) Append(out, text, SysStringByteLen(text));
      } else if (type == VT_VARIANT) {
        Describe(&static_cast<const VARIANT*>(array->pvData)[i], out, 1);
      }
    }
  }

  void Describe(const VARIANT* v, std::string& out, int depth) {
    Append(out, v, sizeof(VARIANT));
    const VARTYPE vt = V_VT(v);
    // A DECIMAL lies wholly within the bytes just added. The depth limit is a backstop: the value
    // behind the deepest chain is reached at depth 6.
    if (vt == VT_DECIMAL || depth > 8) return;
    const VARTYPE base = vt & VT_TYPEMASK;
    const void* storage = &V_I2(v);
    if ((vt & VT_BYREF) != 0) {
      storage = V_BYREF(v);
      if (storage == nullptr) return;
      if (vt == (VT_BYREF | VT_VARIANT)) {
        Describe(static_cast<const VARIANT*>(storage), out, depth + 1);
        return;
      }
      // The referenced value sits in a slot's variant union, which has at least 8 bytes, so the
      // read stays inside it even for a narrow type. It also reveals writes beside the value: for
      // an Integer of 2 bytes, the 6 that follow are compared too.
      Append(out, storage, vt == (VT_BYREF | VT_DECIMAL) ? sizeof(DECIMAL) : 8);
    }
    if ((vt & VT_ARRAY) != 0) {
      DescribeArray(*static_cast<SAFEARRAY* const*>(storage), base, out);
    } else if (base == VT_BSTR) {
      const BSTR text = *static_cast<const BSTR*>(storage);
      if (text) {
        // The length comes from the BSTR's prefix, so characters after an embedded null are
        // included, and a changed length is noticed as well.
        const UINT bytes = SysStringByteLen(text);
        Append(out, &bytes, sizeof bytes);
        Append(out, text, bytes);
      }
    } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
      DescribeObject(*static_cast<IUnknown* const*>(storage), out);
    }
  }

  static std::string Summary(DISPID member, WORD flags, std::size_t count,
                             const std::vector<DISPID>& ids, const std::vector<Slot>& slots,
                             bool noParams) {
    char head[128];
    std::snprintf(head, sizeof head, "member 0x%08lX flags 0x%X %s%zu args, named [",
                  static_cast<unsigned long>(member), flags, noParams ? "(no DISPPARAMS) " : "",
                  count);
    std::string out = head;
    for (DISPID id : ids) out += std::to_string(id) + " ";
    out += "], rgvarg:";
    for (const auto& slot : slots) {
      char item[64];
      std::snprintf(item, sizeof item, " vt %u form %d", V_VT(&slot.value), slot.form);
      out += item;
      // Only the length is printed, which keeps the very long string and unprintable characters
      // out of the output.
      if (V_VT(&slot.value) == VT_BSTR && V_BSTR(&slot.value)) {
        out += " len " + std::to_string(SysStringLen(V_BSTR(&slot.value)));
      }
    }
    return out;
  }

  Random random_;
  IDispatch* control_;
  HostObject zero_;
  HostObject failing_;
  HostObject unknown_;
  std::wstring bigText_;
  std::set<HRESULT> results_;
};

TEST(InvokeSweep, EveryCallEndsInADefinedAnswerAndChangesNoArgument) {
  const unsigned long seed = EnvironmentNumber(L"CORVANTA_SWEEP_SEED", 20261220);
  const unsigned long calls = EnvironmentNumber(L"CORVANTA_SWEEP_CALLS", 20000);
  const unsigned long seconds = EnvironmentNumber(L"CORVANTA_SWEEP_SECONDS", 30);
  const bool trace = EnvironmentNumber(L"CORVANTA_SWEEP_TRACE", 0) != 0;
  std::printf("sweep seed %lu (CORVANTA_SWEEP_SEED), up to %lu calls or %lu s\n", seed, calls,
              seconds);
  std::fflush(stdout);

  Log();
  ComPtr<IDispatch> control = CreateControl<IDispatch>();
  ASSERT_TRUE(control);
  DISPPARAMS none = {};
  ASSERT_EQ(
      control->Invoke(kInitialize, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
      S_OK);

  // Taken after Initialize as the baseline. Arguments may carry references to the control during
  // the sweep, and all of them must be gone when it ends.
  const ULONG references = RefCount(control.Get());
  Sweep sweep(seed, control.Get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  unsigned long made = 0;
  int failures = 0;
  // Both limits are checked only between calls, so a call under way is finished. The time limit
  // can change how many calls a seed gets, but not what those calls are.
  for (; made < calls && std::chrono::steady_clock::now() < deadline; ++made) {
    const std::string failure = sweep.Call(made, trace);
    // Only the first 20 failures are reported, so a fault that hits many calls does not flood the
    // output; one report is enough to fail the test.
    if (!failure.empty() && ++failures <= 20) {
      ADD_FAILURE() << "seed " << seed << ", call " << made << ": " << failure;
    }
  }
  std::printf("%lu calls, %zu distinct answers:", made, sweep.Results().size());
  for (HRESULT hr : sweep.Results()) std::printf(" %s", Hex(hr).c_str());
  std::printf("\n");

  EXPECT_EQ(RefCount(control.Get()), references) << "seed " << seed;
  // Deactivates the control before the log is read, so that the ledger judges a finished session.
  ASSERT_EQ(
      control->Invoke(kDeActivate, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
      S_OK);
  NoteLedger ledger;
  ledger.Feed(Log().Lines());
  std::printf("winmm saw %ld opens, %ld messages, %ld note-ons\n", ledger.Opens(),
              ledger.Messages(), ledger.NoteOns());
  EXPECT_EQ(ledger.Faults(), std::vector<std::string>{}) << "seed " << seed;
  // Guards against an empty success: if every call were refused before reaching winmm, the checks
  // on notes would have nothing to judge.
  EXPECT_GT(ledger.NoteOns(), 0) << "the sweep never reached a note";
  // Drops the test's reference so that the module can report itself unloadable. The sweep still
  // holds its borrowed pointer, so it must not make another call from here on.
  control = ComPtr<IDispatch>();
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK) << "seed " << seed;
}

}  // namespace
}  // namespace corvanta::testing
