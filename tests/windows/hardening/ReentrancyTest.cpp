// Re-entrancy torture: while a note is held, a host timer with a short period calls random
// methods of the same control through IDispatch (nested PlayNotes, DeActivate, Initialize,
// calls that fail), and at some tick the host lets go of its last reference. Every note-on the
// stand-in winmm records must be ended by its note-off or by a reset of its port, nothing may
// crash, and the object must go exactly once, after the outermost call has returned.
#include <cmath>
#include <limits>
#include <random>

#include "NoteLedger.h"
#include "support/ComClient.h"
#include "support/HostWindow.h"
#include "support/ScriptCall.h"

namespace corvanta::testing {
namespace {

constexpr UINT_PTR kTimer = 1;

WinmmLog& Log() {
  static WinmmLog log(ProcessLogName(L"corvanta-reentrancy-winmm-"));
  return log;
}

// The host: a window whose timer drives the torture.
class Torture {
 public:
  Torture(unsigned seed, IDispatch* control) : random_(seed), control_(control) {
    window_.SetHandler([this](UINT message, WPARAM, LPARAM) {
      if (message != WM_TIMER) return false;
      Tick();
      return true;
    });
    releaseAt_ = 20 + static_cast<int>(random_() % 30);
  }
  Torture(const Torture&) = delete;
  Torture& operator=(const Torture&) = delete;

  // The outermost call: a note held long enough for the timer to run many times. A loaded
  // machine serves the timer less often, so the host plays another note until the timer has
  // let go of the control during one (ten at most).
  HRESULT Run() {
    window_.StartTimer(kTimer, 1);
    HRESULT hr = S_OK;
    for (int note = 0; note < 10 && hr == S_OK && !released_; ++note) {
      hr = Call(control_, kPlayNote, {I2(0), I2(60), R8(1.0), I2(100)}).hr;
    }
    window_.StopTimer(kTimer);
    return hr;
  }

  bool Released() const { return released_; }
  std::size_t LinesAtRelease() const { return linesAtRelease_; }
  int Ticks() const { return ticks_; }
  int MaxDepth() const { return maxDepth_; }
  const std::vector<std::string>& Failures() const { return failures_; }
  HRESULT CanUnloadAtRelease() const { return canUnloadAtRelease_; }

  // Lets go of the host's reference, as a host closing its form would.
  void Release() {
    if (released_) return;
    released_ = true;
    window_.StopTimer(kTimer);
    linesAtRelease_ = Log().Lines().size();
    control_->Release();
    canUnloadAtRelease_ = Module::Get().canUnloadNow();
  }

 private:
  void Tick() {
    if (released_) return;
    ++ticks_;
    ++depth_;
    maxDepth_ = std::max(maxDepth_, depth_);
    if (ticks_ == releaseAt_) {
      // The port open, so that its close on destruction shows when the object went.
      Expect(Call(control_, kInitialize, {}).hr == S_OK, "Initialize before the release");
      Release();
    } else {
      OneCall();
    }
    --depth_;
  }

  void Expect(bool condition, const std::string& what) {
    if (!condition) failures_.push_back("tick " + std::to_string(ticks_) + ": " + what);
  }

  void OneCall() {
    const short channel = static_cast<short>(random_() % 16);
    const short pitch = static_cast<short>(40 + random_() % 50);
    switch (random_() % 12) {
      case 0:
      case 1:
      case 10:
      case 11:
        // Nested notes, held up to 20 ms, a few levels deep at most.
        if (depth_ <= 3) {
          const double length = static_cast<double>(random_() % 21) / 1000.0;
          Expect(Call(control_, kPlayNote, {I2(channel), I2(pitch), R8(length), I2(90)}).hr == S_OK,
                 "nested PlayNote");
        }
        break;
      case 2: Expect(Call(control_, kDeActivate, {}).hr == S_OK, "DeActivate"); break;
      case 3: Expect(Call(control_, kInitialize, {}).hr == S_OK, "Initialize"); break;
      case 4: Expect(Call(control_, kSetPan, {I2(channel), I2(64)}).hr == S_OK, "SetPan"); break;
      case 5: {
        VARIANT name;
        V_VT(&name) = VT_BSTR;
        V_BSTR(&name) = SysAllocString(L"Violin");
        Expect(Call(control_, kSetInstrument, {I2(channel), name}).hr == S_OK, "SetInstrument");
        break;
      }
      case 6: {
        VARIANT note;
        V_VT(&note) = VT_BSTR;
        V_BSTR(&note) = SysAllocString(L"C#");
        Expect(Call(control_, kGetNote, {note, I2(4)}).hr == S_OK, "GetNote");
        Expect(Call(control_, kGetInstrument, {I2(3)}).hr == S_OK, "GetInstrument");
        Expect(Call(control_, kGetInstrumentCount, {}).hr == S_OK, "GetInstrumentCount");
        break;
      }
      case 7:
        // Run-time errors inside the hold: before the note-on, and in its packing.
        Expect(Call(control_, kPlayNote,
                    {I2(channel), I2(pitch), R8(std::numeric_limits<double>::quiet_NaN()), I2(90)})
                       .hr == DISP_E_EXCEPTION,
               "PlayNote with a NaN length");
        Expect(Call(control_, kPlayNote, {I2(channel), I2(256), R8(0), I2(32767)}).hr ==
                   DISP_E_EXCEPTION,
               "PlayNote whose note-on overflows");
        break;
      case 8:
        Expect(
            Call(control_, kPlayNote, {I2(32700), I2(pitch), R8(0), I2(90)}).hr == DISP_E_EXCEPTION,
            "PlayNote on an overflowing channel");
        break;
      default:
        Expect(Call(control_, kPlayNote, {I2(channel), I2(pitch), R8(0), I2(90)}).hr == S_OK,
               "PlayNote of length 0");
        break;
    }
  }

  std::mt19937 random_;
  IDispatch* control_;
  HostWindow window_;
  int releaseAt_ = 0;
  int ticks_ = 0;
  int depth_ = 0;
  int maxDepth_ = 0;
  bool released_ = false;
  std::size_t linesAtRelease_ = 0;
  HRESULT canUnloadAtRelease_ = E_FAIL;
  std::vector<std::string> failures_;
};

TEST(Reentrancy, TimerCallsDuringHoldsEndEveryNoteAndTheObjectGoesOnceAtTheEnd) {
  Log();
  long noteOns = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The host's one reference, which the timer gives up at some tick.
    IDispatch* control = CreateControl<IDispatch>().Detach();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(Call(control, kInitialize, {}).hr, S_OK);
    const std::size_t linesBefore = Log().Lines().size();

    Torture torture(seed, control);
    const HRESULT hr = torture.Run();
    if (!torture.Released()) torture.Release();  // a slow machine: let go after the note instead
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(torture.Failures(), std::vector<std::string>{});
    EXPECT_EQ(torture.CanUnloadAtRelease(), S_FALSE) << "the object went before its calls ended";
    EXPECT_EQ(Module::Get().canUnloadNow(), S_OK) << "the object outlived the outermost call";

    const std::vector<std::string> all = Log().Lines();
    NoteLedger ledger;
    ledger.Feed(std::vector<std::string>(all.begin() + static_cast<long>(linesBefore), all.end()));
    EXPECT_EQ(ledger.Faults(), std::vector<std::string>{});
    noteOns += ledger.NoteOns();

    // Destruction shows as the close of the port it left open: once, and last.
    int closes = 0;
    for (std::size_t i = torture.LinesAtRelease(); i < all.size(); ++i) {
      if (all[i].rfind("midiOutClose", 0) == 0) ++closes;
    }
    EXPECT_EQ(closes, 1);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].rfind("midiOutReset", 0), 0u) << all[all.size() - 2];
    EXPECT_EQ(all.back().rfind("midiOutClose", 0), 0u) << all.back();
    std::printf("seed %u: %d ticks, nesting depth %d, %ld note-ons, %ld opens\n", seed,
                torture.Ticks(), torture.MaxDepth(), ledger.NoteOns(), ledger.Opens());
  }
  EXPECT_GT(noteOns, 30) << "the timer hardly ever played a note";
}

// A host object passed as an argument, whose value the control asks for while it converts the
// argument, and which uses that moment to call the control and to let go of it.
class ValueThatReleases final : public IDispatch {
 public:
  explicit ValueThatReleases(IDispatch* control) : control_(control) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (member != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (control_ != nullptr) {
      nested = Call(control_, kPlayNote, {I2(0), I2(64), R8(0), I2(80)}).hr;
      canUnloadAfterRelease = (control_->Release(), Module::Get().canUnloadNow());
      control_ = nullptr;
    }
    V_VT(result) = VT_I2;
    V_I2(result) = 4;
    return S_OK;
  }

  HRESULT nested = E_FAIL;
  HRESULT canUnloadAfterRelease = E_FAIL;

 private:
  IDispatch* control_;
};

TEST(Reentrancy, ReleasedWhileItConvertsAnArgumentTheCallStillCompletes) {
  Log();
  const std::size_t linesBefore = Log().Lines().size();
  IDispatch* control = CreateControl<IDispatch>().Detach();
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(Call(control, kInitialize, {}).hr, S_OK);
  ValueThatReleases octave(control);
  VARIANT arguments[2];
  V_VT(&arguments[0]) = VT_DISPATCH;  // Octave, last
  V_DISPATCH(&arguments[0]) = &octave;
  V_VT(&arguments[1]) = VT_BSTR;
  V_BSTR(&arguments[1]) = SysAllocString(L"C");
  DISPPARAMS params = {arguments, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(
      control->Invoke(kGetNote, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(V_VT(&result), VT_I2);
  EXPECT_EQ(V_I2(&result), 60);
  SysFreeString(V_BSTR(&arguments[1]));
  EXPECT_EQ(octave.nested, S_OK);
  EXPECT_EQ(octave.canUnloadAfterRelease, S_FALSE) << "the object went inside its own Invoke";
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);
  const std::vector<std::string> all = Log().Lines();
  NoteLedger ledger;
  ledger.Feed(std::vector<std::string>(all.begin() + static_cast<long>(linesBefore), all.end()));
  EXPECT_EQ(ledger.Faults(), std::vector<std::string>{});
  EXPECT_EQ(ledger.NoteOns(), 1);
}

}  // namespace
}  // namespace corvanta::testing
