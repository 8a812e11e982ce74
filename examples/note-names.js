// Note names and octaves to MIDI note numbers, as GetNote converts them.
//   cscript note-names.js             (one octave, in both spellings)
//   cscript note-names.js CIS 4       (one note: 61)
// A note number beyond the control's range is a run-time error, caught here.
var ctrl = new ActiveXObject("Corvanta.CorvantaCtrl");
var args = WScript.Arguments;
if (args.Count() == 2) {
  try {
    WScript.Echo(ctrl.GetNote(args(0), parseInt(args(1), 10)));
  } catch (e) {
    // The control's run-time errors arrive as HRESULTs of FACILITY_CONTROL: the low word.
    WScript.Echo("Error " + (e.number & 0xFFFF) + ": " + e.description);
  }
} else {
  var names = ["C", "C#", "CIS", "DES", "D", "D#", "DIS", "ES", "E", "FES", "F", "F#", "FIS",
               "GES", "G", "G#", "GIS", "AS", "A", "A#", "AIS", "BES", "B", "CES"];
  for (var i = 0; i < names.length; i++) {
    WScript.Echo(names[i] + " 4 = " + ctrl.GetNote(names[i], 4));
  }
}
WScript.Echo("Done.");
