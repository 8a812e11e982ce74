// The control object's methods.
#include "control/CorvantaCtrl.h"

#include <cmath>

#include "catalogue/Catalogue.h"
#include "control/Hold.h"
#include "midi/ShortMessage.h"
#include "notes/NoteNames.h"
#include "surface/PanelDescription.h"

namespace corvanta {

namespace {

constexpr char16_t kOpenFailedText[] =
    u"The MIDI Mapper can't be opened, please make sure it's installed correctly and not "
    u"currently in use.";
constexpr char16_t kOpenFailedTitle[] = u"TALMIRE Corvanta - Run-time Error #1";

}  // namespace

// Holds a reference on the control object for the length of a public method.
class CorvantaCtrl::Frame {
 public:
  explicit Frame(CorvantaCtrl& control) : lifetime_(control.lifetime_) {
    if (lifetime_) lifetime_->AddRef();
  }
  ~Frame() {
    if (lifetime_) lifetime_->Release();
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  ObjectLifetime* lifetime_;
};

// Ends the note that PlayNote started when the method ends before its own note-off: host code
// in the pump failed, or the host moved Channel beyond the status range during the hold. The
// error goes on to the host, but no failure leaves a note sounding.
class CorvantaCtrl::SoundingNote {
 public:
  SoundingNote(CorvantaCtrl& control, Long status, Long pitch)
      : control_(control), status_(status), pitch_(pitch) {}
  ~SoundingNote() {
    if (ended_) return;
    try {
      control_.MsgStatus = status_;
      control_.MsgData1 = pitch_;
      control_.MsgData2 = 0;
      control_.SendMidiMessage();
    } catch (...) {
      // The error that ended PlayNote is the one the host must see.
    }
  }
  SoundingNote(const SoundingNote&) = delete;
  SoundingNote& operator=(const SoundingNote&) = delete;

  void Ended() { ended_ = true; }

 private:
  CorvantaCtrl& control_;
  Long status_;
  Long pitch_;
  bool ended_ = false;
};

CorvantaCtrl::CorvantaCtrl(ControlRuntime runtime, Winmm& winmm, std::unique_ptr<ListControl> list)
    : pump_(runtime.pump),
      dialogs_(runtime.dialogs),
      extent_(runtime.extent),
      text_(runtime.text),
      winmm_(winmm),
      IList(list ? std::move(list) : std::make_unique<StringList>()) {}

CorvantaCtrl::~CorvantaCtrl() {
  try {
    ClosePort();
  } catch (...) {
    // Nothing may leave a destructor: a winmm that cannot be bound, or that fails in its own
    // way, has no port left to close.
  }
}

void CorvantaCtrl::DeActivate() {
  Frame frame(*this);
  ClosePort();
}

String CorvantaCtrl::GetInstrument(const Integer& Index) {
  Frame frame(*this);
  return IList->List(IntegerSub(Index, 1));
}

Integer CorvantaCtrl::GetInstrumentCount() {
  Frame frame(*this);
  return IList->ListCount();
}

void CorvantaCtrl::Initialize() {
  Frame frame(*this);
  // The catalogue is complete before the port opens.
  FillCatalogue(*IList);
  OpenMidiOut();
}

void CorvantaCtrl::PlayNote(const Integer& Channel, const Integer& Pitch, const Double& Length,
                            const Integer& Volume) {
  Frame frame(*this);
  MsgStatus = ChannelStatus(kNoteOnBase, Channel);
  MsgData1 = ToLong(Pitch);
  MsgData2 = ToLong(Volume);
  const Long noteOn = PackShortMessage(MsgStatus, MsgData1, MsgData2);

  // Length is read once. A length that cannot give an end time (NaN, infinite, beyond the float
  // range) fails here, before the note-on is sent, so that no note is left sounding.
  const Double length = Length;
  ToSingle(DoubleAdd(pump_.Now(), length));
  pump_.CheckHold(length);
  SendShortMessage(noteOn);

  // The note sounds from here on; whatever ends the method, a note-off follows.
  SoundingNote sounding(*this, MsgStatus, MsgData1);
  HoldFor(pump_, length);

  // Channel and Pitch are read again: a host may have changed them during the hold.
  MsgStatus = ChannelStatus(kNoteOnBase, Channel);
  MsgData1 = ToLong(Pitch);
  MsgData2 = 0;
  SendMidiMessage();
  sounding.Ended();
}

void CorvantaCtrl::SetInstrument(const Integer& Channel, const String& Instrument) {
  Frame frame(*this);
  const Long program = FindProgram(*IList, text_, Instrument);
  MsgData1 = program;
  MsgStatus = ChannelStatus(kProgramChangeBase, Channel);
  MsgData2 = 0;
  SendMidiMessage();
}

void CorvantaCtrl::SetPan(const Integer& Channel, const Long& Panning) {
  Frame frame(*this);
  MsgData1 = kPanController;
  MsgStatus = ChannelStatus(kControlChangeBase, Channel);
  MsgData2 = Panning;
  SendMidiMessage();
}

void CorvantaCtrl::UserControl_Resize() {
  Frame frame(*this);
  extent_.SetExtentWidth(kPanelWidthTwips);
  extent_.SetExtentHeight(kPanelHeightTwips);
}

Integer CorvantaCtrl::GetNote(const String& Note, const Integer& Octave) {
  Frame frame(*this);
  // The octave's share comes first: when it overflows the name is never looked at.
  const Integer share = OctaveShare(Octave);
  const Integer semitone = SemitoneIndex(text_.UpperCase(Note));
  return IntegerAdd(share, semitone);
}

void CorvantaCtrl::OpenMidiOut() {
  // A port still open from an earlier Initialize is closed first, so none is leaked.
  ClosePort();
  const MmResult result = winmm_.MidiOutOpen(&MidiOutHandle, kMidiMapper, 0, 0, kCallbackNull);
  if (ToInteger(ResultCode(result)) == 0) return;
  // A failed open leaves no port: the field must not pass for one.
  MidiOutHandle = 0;
  dialogs_.MessageBox(kOpenFailedText, kOpenFailedTitle, kMessageBoxWarning);
}

void CorvantaCtrl::SendMidiMessage() {
  // Packing comes first, so its overflow errors are raised whether or not a port is open.
  SendShortMessage(PackShortMessage(MsgStatus, MsgData1, MsgData2));
}

void CorvantaCtrl::SendShortMessage(Long message) {
  if (MidiOutHandle == 0) return;
  ToInteger(ResultCode(winmm_.MidiOutShortMsg(MidiOutHandle, message)));
}

void CorvantaCtrl::ClosePort() {
  if (MidiOutHandle == 0) return;
  const Long handle = MidiOutHandle;
  // Forgotten before the close: a close that fails still leaves no port the control would use.
  MidiOutHandle = 0;
  try {
    ToInteger(ResultCode(winmm_.MidiOutReset(handle)));
  } catch (const RuntimeError&) {
    // The reset only silences notes still sounding; a winmm without it must still be closed.
  }
  ToInteger(ResultCode(winmm_.MidiOutClose(handle)));
}

}  // namespace corvanta
