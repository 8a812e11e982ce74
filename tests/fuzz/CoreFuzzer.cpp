// libFuzzer target of the core: the input becomes a sequence of calls of the eight methods,
// made through the method table's thunks as the dispatch layer makes them, on a control with a
// recording winmm (functions missing, opens failing), a list that fails at a chosen operation,
// an event pump that runs host code (nested calls, changed variables) inside every hold and a
// modal warning box that runs host code too.
//
// After every call the target checks what a host relies on and aborts on the first breach, so
// libFuzzer keeps the input: only the control's own run-time errors leave a method, no note
// outlives its call, the handle field names an open port or none, every port is reset before
// it closes and none stays open after DeActivate or the control's end, results and messages
// match a reference computed here in wide arithmetic, and a thunk handed wrong argument types
// refuses without calling.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "catalogue/Catalogue.h"
#include "control/CorvantaCtrl.h"
#include "control/MethodTable.h"
#include "fuzz/FuzzInput.h"
#include "midi/RecordingWinmm.h"
#include "support/TestRuntime.h"

namespace corvanta::fuzz {
namespace {

using Function = RecordingWinmm::Function;
using Wide = std::int64_t;

constexpr int kMaxDepth = 4;            // host code nested inside holds
constexpr int kMaxEvents = 4;           // host events in one pump or box
constexpr int kMaxOperations = 400;     // top-level operations per input
constexpr int kFreePumps = 32;          // pumps of one hold before the clock always jumps
constexpr int kMaxPumpsPerHold = 1000;  // beyond this the hold would not end
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::u16string_view kWarningText =
    u"The MIDI Mapper can't be opened, please make sure it's installed correctly and not "
    u"currently in use.";
constexpr std::u16string_view kWarningTitle = u"TALMIRE Corvanta - Run-time Error #1";

[[noreturn]] __attribute__((format(printf, 1, 2))) void Violation(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("corvanta core fuzzer: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

// CORVANTA_FUZZ_TRACE=1 prints each call and pump, to read what a kept input does.
const bool kTrace = std::getenv("CORVANTA_FUZZ_TRACE") != nullptr;

// ---------------------------------------------------------------------------------------------
// The reference: what each method must produce, in arithmetic wide enough never to wrap.

// The member identifiers of the methods, which the checks go by.
constexpr Long kDeActivate = 0x60030001, kGetInstrument = 0x60030002,
               kGetInstrumentCount = 0x60030003, kInitialize = 0x60030004, kPlayNote = 0x60030006,
               kSetInstrument = 0x60030008, kSetPan = 0x60030009, kGetNote = 0x6003000B;

// The channel-message table: status bases and the pan controller.
constexpr Wide kRefNoteOn = 0x90, kRefControlChange = 0xB0, kRefProgramChange = 0xC0;
constexpr Long kRefPan = 10;

bool FitsLong(Wide v) { return v >= INT32_MIN && v <= INT32_MAX; }
bool FitsInteger(Wide v) { return v >= INT16_MIN && v <= INT16_MAX; }

// status + data1 * 256 + data2 * 65536, failing where one of the port's 32-bit steps would.
std::optional<Long> RefPack(Wide status, Wide data1, Wide data2) {
  const Wide low = data1 * 256;
  if (!FitsLong(low) || !FitsLong(low + status)) return std::nullopt;
  const Wide high = data2 * 256;
  if (!FitsLong(high) || !FitsLong(high * 256)) return std::nullopt;
  const Wide sum = low + status + high * 256;
  if (!FitsLong(sum)) return std::nullopt;
  return static_cast<Long>(sum);
}

std::optional<Long> RefStatus(Wide base, Integer channel) {
  if (!FitsInteger(base + channel)) return std::nullopt;
  return static_cast<Long>(base + channel);
}

// The note names with their semitones, written out apart from the control's own table.
Wide RefSemitone(const String& note) {
  struct Name {
    std::u16string_view text;
    Wide semitone;
  };
  static constexpr Name kNames[] = {
      {u"C", 0},   {u"C#", 1},  {u"CIS", 1},  {u"DES", 1},  {u"D", 2},   {u"D#", 3},
      {u"DIS", 3}, {u"ES", 3},  {u"E", 4},    {u"FES", 4},  {u"F", 5},   {u"F#", 6},
      {u"FIS", 6}, {u"GES", 6}, {u"G", 7},    {u"G#", 8},   {u"GIS", 8}, {u"AS", 8},
      {u"A", 9},   {u"A#", 10}, {u"AIS", 10}, {u"BES", 10}, {u"B", 11},  {u"CES", 11}};
  String upper = note;
  for (auto& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  for (const auto& name : kNames) {
    if (upper == name.text) return name.semitone;
  }
  return 0;
}

// 12 * (Octave + 1) + semitone; the octave's share is a step of its own and fails on its own.
std::optional<Integer> RefNote(const String& note, Integer octave) {
  const Wide share = 12 * (Wide{octave} + 1);
  if (!FitsInteger(Wide{octave} + 1) || !FitsInteger(share)) return std::nullopt;
  const Wide number = share + RefSemitone(note);
  if (!FitsInteger(number)) return std::nullopt;
  return static_cast<Integer>(number);
}

String RefLower(const String& text) {
  String out = text;
  for (auto& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// The last item equal to name without regard to ASCII case, 0 when none is.
Long RefProgram(const StringList& items, const String& name) {
  Long program = 0;
  for (Integer i = 0; i < items.ListCount(); ++i) {
    if (RefLower(items.List(i)) == RefLower(name)) program = i;
  }
  return program;
}

// ---------------------------------------------------------------------------------------------
// The doubles.

// The recording winmm, behind a layer that checks every call as it is made: the open as the
// port must make it, no call on a port that is not open, a reset right before every close.
class CheckingWinmm final : public Winmm {
 public:
  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) override {
    if (deviceId != kMidiMapper || callback != 0 || instance != 0 || flags != 0) {
      Violation("midiOutOpen(device %d, callback %zu, instance %zu, flags %u)", deviceId,
                static_cast<std::size_t>(callback), static_cast<std::size_t>(instance), flags);
    }
    for (const Long open : recorder.openHandles) {
      if (!abandoned.contains(open)) Violation("midiOutOpen while port %#x is still open", open);
    }
    last_ = {Function::Open, 0};
    return recorder.MidiOutOpen(handle, deviceId, callback, instance, flags);
  }

  MmResult MidiOutShortMsg(Long handle, Long message) override {
    RequireOpen(handle, "midiOutShortMsg");
    last_ = {Function::ShortMsg, handle};
    return recorder.MidiOutShortMsg(handle, message);
  }

  MmResult MidiOutReset(Long handle) override {
    RequireOpen(handle, "midiOutReset");
    last_ = {Function::Reset, handle};
    try {
      return recorder.MidiOutReset(handle);
    } catch (...) {
      resetFailed.insert(handle);
      throw;
    }
  }

  MmResult MidiOutClose(Long handle) override {
    RequireOpen(handle, "midiOutClose");
    if (last_ != std::pair{Function::Reset, handle}) {
      Violation("midiOutClose(%#x) without midiOutReset right before it", handle);
    }
    last_ = {Function::Close, handle};
    try {
      return recorder.MidiOutClose(handle);
    } catch (...) {
      abandoned.insert(handle);
      throw;
    }
  }

  // Every open port is one the control could not close.
  bool NoPortOpen() const {
    return std::all_of(recorder.openHandles.begin(), recorder.openHandles.end(),
                       [&](Long h) { return abandoned.contains(h); });
  }
  bool IsOpen(Long handle) const {
    return std::find(recorder.openHandles.begin(), recorder.openHandles.end(), handle) !=
           recorder.openHandles.end();
  }

  RecordingWinmm recorder;
  std::uint8_t missing = 0;
  // Ports left open because midiOutClose could not be bound, and ports whose reset could not.
  std::set<Long> abandoned;
  std::set<Long> resetFailed;

 private:
  void RequireOpen(Long handle, const char* function) const {
    if (!IsOpen(handle)) Violation("%s(%#x) on a port that is not open", function, handle);
  }

  std::pair<Function, Long> last_{Function::Open, 0};
};

// The failing list, counting its operations and failures so the checks know whether an error
// came from it.
class FuzzList final : public testing::FailingList {
 public:
  explicit FuzzList(RuntimeError failure) : FailingList(0, std::move(failure)) {}

  void Arm(int operation) {
    FailAt(operation);
    armedAt_ = operation;
    operations_ = 0;
  }
  bool Armed() const { return armedAt_ > operations_; }
  int Failures() const { return failures_; }

  void Clear() override {
    Counted([&] { FailingList::Clear(); });
  }
  void AddItem(const String& item) override {
    Counted([&] { FailingList::AddItem(item); });
  }
  Integer ListCount() const override {
    return Counted([&] { return FailingList::ListCount(); });
  }
  String List(Integer position) const override {
    reads.clear();  // the positions read are not needed here and would only grow
    return Counted([&] { return FailingList::List(position); });
  }

 private:
  template <typename F>
  auto Counted(F f) const -> decltype(f()) {
    ++operations_;
    try {
      return f();
    } catch (const RuntimeError&) {
      ++failures_;
      throw;
    }
  }

  int armedAt_ = 0;
  mutable int operations_ = 0;
  mutable int failures_ = 0;
};

// The warning box is modal: host code runs inside it as it runs inside a hold.
class FuzzRuntime final : public testing::TestRuntime {
 public:
  void MessageBox(const String& text, const String& title, Long style) override {
    TestRuntime::MessageBox(text, title, style);
    if (onBox) onBox();
  }
  std::function<void()> onBox;
};

class Lifetime final : public ObjectLifetime {
 public:
  void AddRef() override {
    ++held;
    ++addRefs;
  }
  void Release() override {
    if (--held < 0) Violation("the control released a reference it did not hold");
  }
  int held = 0;
  int addRefs = 0;
};

// The arguments of one call, by parameter position, as the caller's variables.
struct Arguments {
  std::array<Integer, 4> integers{};
  std::array<Long, 4> longs{};
  std::array<Double, 4> doubles{};
  std::array<String, 4> strings{};
  std::vector<ArgumentRef> refs;
};

// A PlayNote in progress. The pump may change the Channel and Pitch variables of the innermost
// one, as host code that holds them may.
struct Hold {
  Arguments* args;
  Integer channel0, pitch0, volume0;
  Double length;
  std::size_t callsBefore;
  std::size_t callsAtFirstPump = kNone;
  int pumps = 0;
  bool raised = false;  // the pump let a nested error through
  Integer& Channel() const { return args->integers[0]; }
  Integer& Pitch() const { return args->integers[1]; }
};

// A note-on the recorder saw, and the note-off that ends it.
struct SoundingNote {
  std::size_t index;
  Long handle;
  Long noteOff;
  bool moved;  // the host moved Channel or Pitch, and the note-off went where they point
};

// ---------------------------------------------------------------------------------------------

class Session {
 public:
  explicit Session(Reader& in) : in_(in) {
    const std::uint8_t missing = in_.Byte();
    runtime_.now = kClockStarts[in_.Byte() % kClockStarts.size()];
    runtime_.step = kClockSteps[in_.Byte() % kClockSteps.size()];
    listError_ = static_cast<Integer>(in_.U16());
    // The list fails with an error of its own, told apart from the control's.
    if (IsControlError(listError_) || listError_ == 0) listError_ = 7;

    winmm_.missing =
        static_cast<std::uint8_t>((missing & kMissingLibrary) ? 0x0F : (missing & 0x0F));
    const bool library = (missing & kMissingLibrary) != 0;
    winmm_.recorder.beforeCall = [this, library](Function f) {
      if (!(winmm_.missing & (1u << static_cast<unsigned>(f)))) return;
      if (library) throw RuntimeError::FileNotFound(u"winmm.dll");
      throw RuntimeError::EntryPointNotFound(FromUtf8(ToString(f)), u"winmm.dll");
    };
    runtime_.maxPumpRuns = 1 << 30;
    runtime_.onEvents = [this](Double secondsLeft) { Pump(secondsLeft); };
    runtime_.onBox = [this] { Box(); };
    NewControl();
  }

  void Run() {
    for (int op = 0; op < kMaxOperations && !in_.Empty(); ++op) {
      const std::uint8_t b = in_.Byte();
      if (b < kFixtureOps) {
        Call(b, /*topLevel=*/true);
      } else if (b == kOpNewControl) {
        EndControl();
        NewControl();
      } else {
        Fixture(b);
      }
      CheckBetweenCalls();
    }
    EndControl();
  }

 private:
  static bool IsControlError(Long n) { return n == 5 || n == 6 || n == 7 || n == 53 || n == 453; }

  bool Missing(Function f) const { return winmm_.missing & (1u << static_cast<unsigned>(f)); }

  const StringList& Items() const { return list_->Items(); }

  void NewControl() {
    auto list = std::make_unique<FuzzList>(RuntimeError(listError_, u"List failure"));
    list_ = list.get();
    catalogueChecked_ = false;
    control_ = std::make_unique<CorvantaCtrl>(runtime_, winmm_, std::move(list));
    control_->SetLifetime(&lifetime_);
  }

  // The control's end closes what it left open, and nothing escapes its destructor.
  void EndControl() {
    control_.reset();
    list_ = nullptr;
    if (!winmm_.NoPortOpen()) Violation("a port is still open after the control was destroyed");
    if (lifetime_.held != 0) Violation("%d references still held", lifetime_.held);
  }

  void Fixture(std::uint8_t b) {
    switch (kFixtureOps + (b - kFixtureOps) % kFixtureOpCount) {
      case kOpSetOpenResult: winmm_.recorder.openResult = in_.U32(); break;
      case kOpFailListAt: list_->Arm(in_.U16() % 512); break;
      case kOpWrongTypes: WrongTypes(); break;
      default: break;  // a new control only between top-level calls
    }
  }

  // ---- Reading values.

  String ReadString() {
    const std::uint8_t s = in_.Byte();
    const auto caseOf = [](std::u16string_view word, std::uint8_t mask) {
      String out(word);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (letter && ((mask >> (i % 8)) & 1)) out[i] = static_cast<char16_t>(c ^ 0x20);
      }
      return out;
    };
    switch (static_cast<Text>(s >> 6)) {
      case Text::Raw: {
        String out;
        for (int i = 0; i < (s & 63); ++i) out += static_cast<char16_t>(in_.U16());
        return out;
      }
      case Text::NoteWord: {
        const auto word = kNoteWords[in_.Byte() % kNoteWords.size()];
        return caseOf(word, in_.Byte());
      }
      case Text::Instrument: {
        const auto word = kInstrumentNames[in_.Byte() % kInstrumentNames.size()];
        return caseOf(word, in_.Byte());
      }
      case Text::Affixed: {
        const std::uint8_t w = in_.Byte();
        String out((w & 0x80) ? kInstrumentNames[w % kInstrumentNames.size()]
                              : kNoteWords[w % kNoteWords.size()]);
        const auto unit = static_cast<char16_t>(in_.U16());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(in_.Byte() % (out.size() + 1)), unit);
        return out;
      }
    }
    return String();
  }

  void ReadArguments(const MethodInfo& method, Arguments& args) {
    for (std::size_t i = 0; i < method.parameters.size(); ++i) {
      switch (method.parameters[i].type) {
        case ValueType::Integer:
          args.integers[i] = in_.ReadInteger();
          args.refs.emplace_back(&args.integers[i]);
          break;
        case ValueType::Long:
          args.longs[i] = in_.ReadLong();
          args.refs.emplace_back(&args.longs[i]);
          break;
        case ValueType::Double:
          args.doubles[i] = in_.ReadDouble();
          args.refs.emplace_back(&args.doubles[i]);
          break;
        case ValueType::String:
          args.strings[i] = ReadString();
          args.refs.emplace_back(&args.strings[i]);
          break;
      }
    }
  }

  // ---- The event pump: host code inside a hold, then the clock moves on.

  void Pump(Double secondsLeft) {
    if (holds_.empty()) Violation("the event pump ran outside a hold");
    Hold& hold = *holds_.back();
    const auto& calls = winmm_.recorder.calls;
    if (hold.callsAtFirstPump == kNone) hold.callsAtFirstPump = calls.size();
    if (++hold.pumps > kMaxPumpsPerHold) {
      Violation("a hold of %g seconds ran the pump %d times", hold.length, kMaxPumpsPerHold);
    }
    if (!(secondsLeft > 0) || secondsLeft > hold.length) {
      Violation("the pump was told %g seconds are left of a %g second hold", secondsLeft,
                hold.length);
    }

    const std::uint8_t b = in_.Byte();
    if (kTrace) {
      std::fprintf(stderr, "%*spump %d, %g s left, clock %d\n", 2 * depth_, "", hold.pumps,
                   secondsLeft, b & 3);
    }
    HostEvents(b, &hold);

    // The test clock jumps so that any hold ends in a bounded number of pumps; past a few
    // pumps of one hold it always goes to the end, and it always moves by at least one step
    // of its own precision.
    auto clock = static_cast<Clock>(b & 3);
    if (hold.pumps > kFreePumps) clock = Clock::ToEnd;
    Double& now = runtime_.now;
    Double next = now;
    switch (clock) {
      case Clock::ToEnd: next = now + std::max(runtime_.step, secondsLeft); break;
      case Clock::Step: next = now + runtime_.step; break;
      case Clock::Half: next = now + secondsLeft / 2; break;
      case Clock::Stay: break;
    }
    if (clock != Clock::Stay) {
      next = std::max(next, std::nextafter(now, std::numeric_limits<Double>::infinity()));
    }
    now = next;
  }

  // Host code while the warning box is up: events as in a pump, but no hold whose variables
  // could move and no clock to advance.
  void Box() { HostEvents(in_.Byte(), nullptr); }

  // Runs the host's events, the first from byte b, further ones while the last asks for more,
  // and counts them. An error that the host lets go on leaves through the pump or box.
  void HostEvents(std::uint8_t b, Hold* hold) {
    int& ran = hostEvents_;
    for (int n = 0; n < kMaxEvents; ++n) {
      const auto action = static_cast<PumpAction>((b >> 2) & 7);
      if (kTrace) std::fprintf(stderr, "%*sevent %d\n", 2 * depth_, "", (b >> 2) & 7);
      if (depth_ < kMaxDepth) {
        switch (action) {
          case PumpAction::Call:
          case PumpAction::CallRaise: {
            ++ran;
            ++depth_;
            auto error = Call(in_.Byte() % kFixtureOps, /*topLevel=*/false);
            --depth_;
            if (error && action == PumpAction::CallRaise) {
              if (hold) hold->raised = true;
              throw *error;
            }
            break;
          }
          case PumpAction::MoveChannel:
          case PumpAction::MovePitch: {
            const Integer value = in_.ReadInteger();
            if (!hold) break;
            ++ran;
            (action == PumpAction::MoveChannel ? hold->Channel() : hold->Pitch()) = value;
            break;
          }
          case PumpAction::Fixture:
            ++ran;
            // Not a new control: this one is running.
            Fixture(static_cast<std::uint8_t>(kFixtureOps + in_.Byte() % 3));
            break;
          case PumpAction::None: break;
        }
      }
      if (!(b & kMoreEvents)) break;
      b = in_.Byte();
    }
  }

  // ---- Calls.

  // Runs the method of operation byte op with arguments from the input and checks what it did;
  // returns the run-time error it raised.
  std::optional<RuntimeError> Call(std::uint8_t op, bool topLevel) {
    const MethodInfo& method = kMethodTable[op % kMethodTable.size()];
    const String name(method.name);
    const Long id = method.memberId;
    Arguments args;
    ReadArguments(method, args);

    const auto& calls = winmm_.recorder.calls;
    const std::size_t callsBefore = calls.size();
    const auto fieldsBefore = control_->Fields();
    const std::size_t boxesBefore = runtime_.boxes.size();
    const int listFailuresBefore = list_->Failures();
    const Double nowBefore = runtime_.now;
    const Arguments argsBefore = args;
    if (kTrace) Trace(method, args);
    const int heldBefore = lifetime_.held;
    const int hostEventsBefore = hostEvents_;

    std::optional<Hold> hold;
    if (id == kPlayNote) {
      hold.emplace(Hold{&args, args.integers[0], args.integers[1], args.integers[3],
                        args.doubles[2], callsBefore});
      holds_.push_back(&*hold);
    }

    MethodResult result;
    std::optional<RuntimeError> error;
    try {
      result = method.call(*control_, args.refs);
    } catch (const RuntimeError& e) {
      if (!IsControlError(e.Number()) && e.Number() != listError_) {
        Violation("%s raised run-time error %s, which the control never raises", Utf8(name).c_str(),
                  e.what());
      }
      error = e;
    } catch (const std::exception& e) {
      Violation("%s raised a foreign exception: %s", Utf8(name).c_str(), e.what());
    } catch (...) {
      Violation("%s raised something that is not an exception", Utf8(name).c_str());
    }
    if (hold) holds_.pop_back();
    if (lifetime_.held != heldBefore) {
      Violation("%s returned holding %d references", Utf8(name).c_str(),
                lifetime_.held - heldBefore);
    }

    const Long errorNumber = error ? error->Number() : 0;
    const bool listFailed = list_->Failures() != listFailuresBefore;
    // Host code ran inside this call (outside PlayNote: in a warning box); what it did is
    // checked call by call.
    const bool boxCodeRan = hostEvents_ != hostEventsBefore;
    if (error && errorNumber == listError_ && !listFailed) {
      Violation("%s raised the list's error %d but the list did not fail", Utf8(name).c_str(),
                errorNumber);
    }
    // Only PlayNote runs host code that can handle a list failure of its own.
    if (listFailed && !hold && !boxCodeRan && errorNumber != listError_) {
      Violation("the list failed inside %s, which raised %d instead", Utf8(name).c_str(),
                errorNumber);
    }
    if (!error) CheckResultType(method, result);
    // The readers fail only by overflow (GetInstrument's and GetNote's own checks below) or by
    // the list.
    const bool reader = id == kGetInstrument || id == kGetInstrumentCount || id == kGetNote;
    if (reader && error && errorNumber != 6 && errorNumber != listError_) {
      Violation("%s raised %d", Utf8(name).c_str(), errorNumber);
    }

    const auto fields = control_->Fields();
    const Long handle = fields.MidiOutHandle;
    // The last call of a method that returned normally, if it made any.
    const auto lastCall = [&]() -> const RecordingWinmm::Call* {
      return calls.size() > callsBefore ? &calls.back() : nullptr;
    };
    const auto expectSent = [&](Long message, const char* what) {
      const auto* last = lastCall();
      if (handle == 0) {
        if (last) Violation("%s reached winmm with no port open", what);
        return;
      }
      if (!last || last->function != Function::ShortMsg || last->handle != handle ||
          last->message != message) {
        Violation("%s: expected midiOutShortMsg(%#x, %#x) last", what, handle, message);
      }
    };
    const auto expectFields = [&](Long status, Long data1, Long data2, const char* what) {
      if (fields.MsgStatus != status || fields.MsgData1 != data1 || fields.MsgData2 != data2) {
        Violation("%s left the pending message %d, %d, %d instead of %d, %d, %d", what,
                  fields.MsgStatus, fields.MsgData1, fields.MsgData2, status, data1, data2);
      }
    };
    const auto expectNothing = [&](const char* what) {
      if (calls.size() != callsBefore) Violation("%s reached winmm", what);
    };
    const auto expectError = [&](Long number, const char* what) {
      if (errorNumber != number) Violation("%s raised %d, expected %d", what, errorNumber, number);
    };

    if (id == kDeActivate) {
      if (!error) {
        if (handle != 0) Violation("DeActivate left MidiOutHandle %#x", handle);
        if (!winmm_.NoPortOpen()) Violation("a port is still open after DeActivate");
      } else if (!Missing(Function::Close) || fieldsBefore.MidiOutHandle == 0) {
        Violation("DeActivate raised %d", errorNumber);
      }
    } else if (id == kGetInstrument) {
      const Integer index = args.integers[0];
      if (index == INT16_MIN) {
        expectError(6, "GetInstrument(-32768)");
      } else if (errorNumber == 6) {
        Violation("GetInstrument(%d) raised overflow", index);
      } else if (!error) {
        const String want = Items().List(static_cast<Integer>(index - 1));
        if (std::get<String>(result) != want) {
          Violation("GetInstrument(%d) returned \"%s\", expected \"%s\"", index,
                    Utf8(std::get<String>(result)).c_str(), Utf8(want).c_str());
        }
      }
      expectNothing("GetInstrument");
    } else if (id == kGetInstrumentCount) {
      if (!error && std::get<Integer>(result) != Items().ListCount()) {
        Violation("GetInstrumentCount returned %d for %d items", std::get<Integer>(result),
                  Items().ListCount());
      }
      expectNothing("GetInstrumentCount");
    } else if (id == kInitialize) {
      CheckInitialize(error, boxesBefore, topLevel, boxCodeRan);
    } else if (id == kPlayNote) {
      CheckPlayNote(*hold, error, nowBefore, fieldsBefore);
    } else if (id == kSetInstrument) {
      const Integer channel = args.integers[0];
      const Long program = RefProgram(Items(), args.strings[1]);
      const auto status = RefStatus(kRefProgramChange, channel);
      if (listFailed) {
        expectNothing("SetInstrument with a failing list");
        expectFields(fieldsBefore.MsgStatus, fieldsBefore.MsgData1, fieldsBefore.MsgData2,
                     "SetInstrument with a failing list");
      } else if (!status) {
        expectError(6, "SetInstrument on an overflowing channel");
        expectNothing("SetInstrument on an overflowing channel");
        expectFields(fieldsBefore.MsgStatus, program, fieldsBefore.MsgData2, "SetInstrument");
      } else {
        expectFields(*status, program, 0, "SetInstrument");
        if (!error) expectSent(*RefPack(*status, program, 0), "SetInstrument");
        if (error && !(errorNumber == 453 || errorNumber == 53)) {
          Violation("SetInstrument raised %d", errorNumber);
        }
      }
    } else if (id == kSetPan) {
      const Integer channel = args.integers[0];
      const Long panning = args.longs[1];
      const auto status = RefStatus(kRefControlChange, channel);
      const auto message = status ? RefPack(*status, kRefPan, panning) : std::nullopt;
      if (!status) {
        expectFields(fieldsBefore.MsgStatus, kRefPan, fieldsBefore.MsgData2, "SetPan");
      } else {
        expectFields(*status, kRefPan, panning, "SetPan");
      }
      if (!message) {
        expectError(6, "SetPan that cannot be packed");
        expectNothing("SetPan that cannot be packed");
      } else if (!error) {
        expectSent(*message, "SetPan");
      } else if (!(handle != 0 && Missing(Function::ShortMsg))) {
        Violation("SetPan raised %d", errorNumber);
      }
    } else if (id == kGetNote) {
      const auto want = RefNote(args.strings[0], args.integers[1]);
      if (!want) {
        expectError(6, "GetNote out of the Integer range");
      } else if (error || std::get<Integer>(result) != *want) {
        Violation("GetNote(\"%s\", %d) gave %d (error %d), expected %d",
                  Utf8(args.strings[0]).c_str(), args.integers[1],
                  error ? 0 : std::get<Integer>(result), errorNumber, *want);
      }
      expectNothing("GetNote");
      expectFields(fieldsBefore.MsgStatus, fieldsBefore.MsgData1, fieldsBefore.MsgData2, "GetNote");
    }
    // No method writes to its arguments; only host code moves a hold's Channel and Pitch.
    if (args.longs != argsBefore.longs || args.strings != argsBefore.strings ||
        (args.integers != argsBefore.integers && !hold) ||
        !std::equal(args.doubles.begin(), args.doubles.end(), argsBefore.doubles.begin(),
                    [](Double a, Double b) {
                      return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
                    })) {
      Violation("%s wrote to an argument", Utf8(name).c_str());
    }
    CheckHandle();
    return error;
  }

  void Trace(const MethodInfo& method, const Arguments& args) const {
    std::fprintf(stderr, "%*s%s(", 2 * depth_, "", Utf8(method.name).c_str());
    for (std::size_t i = 0; i < method.parameters.size(); ++i) {
      if (i) std::fputs(", ", stderr);
      switch (method.parameters[i].type) {
        case ValueType::Integer: std::fprintf(stderr, "%d", args.integers[i]); break;
        case ValueType::Long: std::fprintf(stderr, "%d", args.longs[i]); break;
        case ValueType::Double: std::fprintf(stderr, "%a", args.doubles[i]); break;
        case ValueType::String:
          std::fprintf(stderr, "\"%s\"", Utf8(args.strings[i]).c_str());
          break;
      }
    }
    std::fprintf(stderr, ") at %g\n", runtime_.now);
  }

  void CheckResultType(const MethodInfo& method, const MethodResult& result) {
    const bool ok =
        (method.result == ResultType::None && std::holds_alternative<std::monostate>(result)) ||
        (method.result == ResultType::Integer && std::holds_alternative<Integer>(result)) ||
        (method.result == ResultType::String && std::holds_alternative<String>(result));
    if (!ok) Violation("%s returned a result of the wrong type", Utf8(method.name).c_str());
  }

  void CheckInitialize(const std::optional<RuntimeError>& error, std::size_t boxesBefore,
                       bool topLevel, bool boxCodeRan) {
    const Long handle = control_->Fields().MidiOutHandle;
    const MmResult openResult = winmm_.recorder.openResult;
    const bool fillFailed = error && error->Number() == listError_;
    // The list holds the catalogue's names in order, or a prefix of them after a failed fill.
    // Comparing every name is dear, so a control's later fills are only counted.
    const auto& items = Items();
    if (items.ListCount() > static_cast<Integer>(kInstrumentCount)) Violation("too many names");
    for (Integer i = 0; i < items.ListCount() && (fillFailed || !catalogueChecked_); ++i) {
      if (items.List(i) != kInstrumentNames[static_cast<std::size_t>(i)]) {
        Violation("name %d is \"%s\"", i, Utf8(items.List(i)).c_str());
      }
    }
    // Calls inside the box may have filled, opened or failed in their own way.
    if (boxCodeRan) return;
    if (!fillFailed) {
      // The catalogue is complete before the port opens.
      if (Items().ListCount() != static_cast<Integer>(kInstrumentCount)) {
        Violation("Initialize left %d names", Items().ListCount());
      }
    }
    // The result is read as a signed 32-bit value before it is narrowed to 16 bits.
    const auto signedResult = static_cast<std::int32_t>(openResult);
    const bool beyondInteger = signedResult < -32768 || signedResult > 32767;
    if (!error) {
      if (openResult == kMmSysErrNoError) {
        if (handle == 0 || !winmm_.IsOpen(handle)) Violation("Initialize opened no port");
      } else {
        if (beyondInteger) Violation("open result %#x passed its 16-bit conversion", openResult);
        if (handle != 0) Violation("a failed open left MidiOutHandle %#x", handle);
        if (runtime_.boxes.size() != boxesBefore + 1) Violation("a failed open showed no box");
        const auto& box = runtime_.boxes.back();
        if (box.style != kMessageBoxWarning || box.title != kWarningTitle ||
            box.text != kWarningText) {
          Violation("the warning box reads \"%s\" / \"%s\", style %d", Utf8(box.title).c_str(),
                    Utf8(box.text).c_str(), box.style);
        }
      }
      if (topLevel && !list_->Armed() && !catalogueChecked_) {
        CheckCatalogue();
        catalogueChecked_ = true;
      }
    } else if (!fillFailed) {
      const Long n = error->Number();
      const bool unbound = (n == 453 || n == 53) && winmm_.missing != 0;
      const bool narrowed = n == 6 && beyondInteger;
      if (!unbound && !narrowed) Violation("Initialize raised %d", n);
      if (handle != 0) Violation("a failed Initialize left MidiOutHandle %#x", handle);
    }
    if (error && runtime_.boxes.size() != boxesBefore)
      Violation("a failing Initialize showed a box");
  }

  // Every name reads back through the table's thunks at its 1-based position, and nothing
  // beyond either end.
  void CheckCatalogue() {
    const MethodInfo* count = FindMethod(u"GetInstrumentCount");
    const MethodInfo* item = FindMethod(u"GetInstrument");
    const Integer n = std::get<Integer>(count->call(*control_, {}));
    if (n != static_cast<Integer>(kInstrumentCount)) Violation("%d names after Initialize", n);
    for (Integer index = -1; index <= n + 1; ++index) {
      const ArgumentRef ref = &index;
      const String got = std::get<String>(item->call(*control_, std::span(&ref, 1)));
      const bool inside = index >= 1 && index <= n;
      const String want =
          inside ? String(kInstrumentNames[static_cast<std::size_t>(index - 1)]) : String();
      if (got != want) {
        Violation("GetInstrument(%d) = \"%s\" after Initialize, expected \"%s\"", index,
                  Utf8(got).c_str(), Utf8(want).c_str());
      }
    }
  }

  void CheckPlayNote(const Hold& hold, const std::optional<RuntimeError>& error, Double nowBefore,
                     const CorvantaCtrl::State& fieldsBefore) {
    const auto& calls = winmm_.recorder.calls;
    const std::size_t before = hold.callsBefore;
    const std::size_t after = calls.size();
    const bool pumped = hold.callsAtFirstPump != kNone;
    const std::size_t own = pumped ? hold.callsAtFirstPump : after;
    const Long errorNumber = error ? error->Number() : 0;

    // What must fail before anything is sent: the status, then the packing, then the end time.
    const auto status = RefStatus(kRefNoteOn, hold.channel0);
    const Double end = nowBefore + hold.length;
    const bool badEnd =
        std::isnan(hold.length) || std::isinf(end) || std::fabs(end) >= 0x1.ffffffp+127;
    const auto noteOn = status ? RefPack(*status, hold.pitch0, hold.volume0) : std::nullopt;
    if (!status || badEnd || !noteOn) {
      const Long want = !status || !noteOn ? 6 : std::isnan(hold.length) ? 5 : 6;
      if (errorNumber != want) {
        Violation("PlayNote(%d, %d, %g, %d) raised %d, expected %d", hold.channel0, hold.pitch0,
                  hold.length, hold.volume0, errorNumber, want);
      }
      if (after != before || pumped) Violation("PlayNote sent or held a note it could not end");
      if (control_->Fields().MsgStatus != fieldsBefore.MsgStatus && !status) {
        Violation("PlayNote stored a status that overflowed");
      }
      return;
    }

    // Before the hold only the note-on; without a hold, nothing but the note-on and its
    // note-off.
    if (own - before > (pumped ? 1u : 2u)) Violation("PlayNote made %zu calls", own - before);
    for (std::size_t i = before; i < own; ++i) {
      if (calls[i].function != Function::ShortMsg) Violation("PlayNote made a non-message call");
    }
    const bool sent = own > before;
    if (sent) {
      if (calls[before].message != *noteOn) {
        Violation("note-on %#x, expected %#x", calls[before].message, *noteOn);
      }
      const bool moved = !error && (hold.Channel() != hold.channel0 || hold.Pitch() != hold.pitch0);
      notes_.push_back({before, calls[before].handle, *RefPack(*status, hold.pitch0, 0), moved});
    }
    if (pumped && !(hold.length > 0)) Violation("a %g second note was held", hold.length);
    if (!pumped && hold.length > 0 && !error) {
      Violation("a %g second note was not held", hold.length);
    }

    const auto endStatus = RefStatus(kRefNoteOn, hold.Channel());
    if (!error) {
      const auto fields = control_->Fields();
      if (!endStatus) Violation("PlayNote ended on an overflowing channel without an error");
      const Long noteOff = *RefPack(*endStatus, hold.Pitch(), 0);
      if (fields.MsgStatus != *endStatus || fields.MsgData1 != hold.Pitch() ||
          fields.MsgData2 != 0) {
        Violation("PlayNote left the pending message %d, %d, %d", fields.MsgStatus, fields.MsgData1,
                  fields.MsgData2);
      }
      if (fields.MidiOutHandle != 0) {
        const auto& last = calls.back();
        if (after == before || last.function != Function::ShortMsg ||
            last.handle != fields.MidiOutHandle || last.message != noteOff) {
          Violation("PlayNote did not end with note-off %#x", noteOff);
        }
      }
    } else if (!hold.raised && !Missing(Function::ShortMsg) && (endStatus || errorNumber != 6)) {
      Violation("PlayNote(%d, %d, %g, %d) raised %d", hold.channel0, hold.pitch0, hold.length,
                hold.volume0, errorNumber);
    }
  }

  // A note is over once its note-off reached its port, or its port was reset. A port whose
  // reset cannot be bound ends its notes by closing; one that cannot be closed either keeps them.
  void CheckNotesEnded() {
    const auto& calls = winmm_.recorder.calls;
    for (const auto& note : notes_) {
      if (note.moved) continue;
      const Long h = note.handle;
      bool ended = false;
      for (std::size_t i = note.index + 1; i < calls.size() && !ended; ++i) {
        const auto& c = calls[i];
        if (c.handle != h) continue;
        ended = (c.function == Function::ShortMsg && c.message == note.noteOff) ||
                c.function == Function::Reset ||
                (c.function == Function::Close && winmm_.resetFailed.contains(h));
      }
      if (!ended && !(winmm_.abandoned.contains(h) && winmm_.resetFailed.contains(h))) {
        Violation("the note-on %#x to port %#x still sounds", calls[note.index].message, h);
      }
    }
    notes_.clear();
  }

  void CheckHandle() {
    const auto fields = control_->Fields();
    // Status and first data come from 16-bit values only; the second data may hold any Long.
    if (!FitsInteger(fields.MsgStatus) || !FitsInteger(fields.MsgData1)) {
      Violation("pending status %d, data %d beyond the Integer range", fields.MsgStatus,
                fields.MsgData1);
    }
    const Long handle = fields.MidiOutHandle;
    if (handle != 0 && (!winmm_.IsOpen(handle) || winmm_.abandoned.contains(handle))) {
      Violation("MidiOutHandle %#x names no port the control can use", handle);
    }
  }

  void CheckBetweenCalls() {
    CheckNotesEnded();
    if (!holds_.empty() || depth_ != 0) Violation("a hold outlived its call");
    if (lifetime_.held != 0) Violation("%d references held between calls", lifetime_.held);
    if (control_) CheckHandle();
  }

  // A thunk handed arguments that do not match its parameters refuses before the method runs:
  // no winmm call, no field, no list operation, no reference, no text operation changes.
  void WrongTypes() {
    const MethodInfo& method = kMethodTable[in_.Byte() % kMethodTable.size()];
    const std::size_t count = in_.Byte() % 6;
    Arguments values;
    values.strings[0] = u"C";
    std::vector<ArgumentRef> refs;
    bool matches = count == method.parameters.size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t slot = in_.Byte() % 5;
      switch (slot) {
        case 0: refs.emplace_back(&values.integers[0]); break;
        case 1: refs.emplace_back(&values.longs[0]); break;
        case 2: refs.emplace_back(&values.doubles[0]); break;
        case 3: refs.emplace_back(&values.strings[0]); break;
        default: refs.emplace_back(static_cast<const Integer*>(nullptr)); break;
      }
      if (slot == kSlotNull || i >= method.parameters.size() ||
          static_cast<std::uint8_t>(method.parameters[i].type) != slot) {
        matches = false;
      }
    }
    if (matches) return;  // a proper call: the method operations make those

    const auto callsBefore = winmm_.recorder.calls.size();
    const auto fields = control_->Fields();
    const int addRefs = lifetime_.addRefs;
    const int pumps = runtime_.pumpRuns;
    const int upper = runtime_.upperCaseCalls;
    const StringList items = Items();
    const int failures = list_->Failures();
    try {
      method.call(*control_, refs);
      Violation("the %s thunk accepted wrong arguments", Utf8(method.name).c_str());
    } catch (const ArgumentMismatch&) {
    } catch (const std::exception& e) {
      Violation("the %s thunk raised %s for wrong arguments", Utf8(method.name).c_str(), e.what());
    }
    const auto now = control_->Fields();
    if (winmm_.recorder.calls.size() != callsBefore || now.MsgStatus != fields.MsgStatus ||
        now.MsgData1 != fields.MsgData1 || now.MsgData2 != fields.MsgData2 ||
        now.MidiOutHandle != fields.MidiOutHandle || lifetime_.addRefs != addRefs ||
        runtime_.pumpRuns != pumps || runtime_.upperCaseCalls != upper ||
        Items().ListCount() != items.ListCount() || list_->Failures() != failures) {
      Violation("the %s thunk refused wrong arguments only after calling",
                Utf8(method.name).c_str());
    }
  }

  Reader& in_;
  FuzzRuntime runtime_;
  CheckingWinmm winmm_;
  Lifetime lifetime_;
  Integer listError_ = 7;
  FuzzList* list_ = nullptr;
  bool catalogueChecked_ = false;
  // Declared after what it uses, so it is destroyed first.
  std::unique_ptr<CorvantaCtrl> control_;
  std::vector<Hold*> holds_;
  std::vector<SoundingNote> notes_;
  int depth_ = 0;
  int hostEvents_ = 0;  // host calls, moves and fixture changes run in pumps and boxes
};

}  // namespace
}  // namespace corvanta::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvanta::fuzz::Reader in(data, size);
  corvanta::fuzz::Session session(in);
  session.Run();
  return 0;
}
