// The control object: its four fields, the hidden list IList, the eight public methods and the
// private procedures of the MIDI output port.
//
// Every public method takes its parameters by reference and only reads them; a run-time error
// ends the method at once as a thrown RuntimeError and keeps what was already stored or sent.
#pragma once

#include <memory>

#include "catalogue/ListControl.h"
#include "control/HostRuntime.h"
#include "midi/Winmm.h"

namespace corvanta {

// The COM object that wraps the control counts references; each public method holds one from
// entry to return, so that a host releasing the control inside a hold cannot destroy it.
class ObjectLifetime {
 public:
  virtual ~ObjectLifetime() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
};

class CorvantaCtrl {
 public:
  // The runtime's jobs and winmm outlive the control. Without a list of the platform's the
  // control holds a plain String list.
  CorvantaCtrl(ControlRuntime runtime, Winmm& winmm, std::unique_ptr<ListControl> list = nullptr);
  // Closes a port that is still open, so that no note outlives the control.
  ~CorvantaCtrl();
  CorvantaCtrl(const CorvantaCtrl&) = delete;
  CorvantaCtrl& operator=(const CorvantaCtrl&) = delete;

  void SetLifetime(ObjectLifetime* lifetime) { lifetime_ = lifetime; }

  // The public methods, in the order the class declares them.
  void DeActivate();
  String GetInstrument(const Integer& Index);
  Integer GetInstrumentCount();
  void Initialize();
  void PlayNote(const Integer& Channel, const Integer& Pitch, const Double& Length,
                const Integer& Volume);
  void SetInstrument(const Integer& Channel, const String& Instrument);
  void SetPan(const Integer& Channel, const Long& Panning);
  // Handler of the panel's resize event: pins the extent to the design size.
  void UserControl_Resize();
  Integer GetNote(const String& Note, const Integer& Octave);

  // The fields, for the tests and the hosts' diagnostics.
  struct State {
    Long MsgStatus;
    Long MsgData1;
    Long MsgData2;
    Long MidiOutHandle;
  };
  State Fields() const { return {MsgStatus, MsgData1, MsgData2, MidiOutHandle}; }

 private:
  class Frame;
  class SoundingNote;

  void OpenMidiOut();
  void SendMidiMessage();
  // Sends a message already packed; the result is narrowed to 16 bits and dropped.
  void SendShortMessage(Long message);
  // Resets (ending every sounding note), closes and forgets an open port; nothing when none is.
  void ClosePort();

  HostPump& pump_;
  Dialogs& dialogs_;
  Extent& extent_;
  TextCase& text_;
  Winmm& winmm_;
  ObjectLifetime* lifetime_ = nullptr;

  Long MsgStatus = 0;
  Long MsgData1 = 0;
  Long MsgData2 = 0;
  Long MidiOutHandle = 0;

  std::unique_ptr<ListControl> IList;
};

}  // namespace corvanta
