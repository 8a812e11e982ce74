// Plays the first line of Ode to Joy through the Corvanta control on the MIDI output.
//   cscript play-tune.js                  (a flute)
//   cscript play-tune.js "Violin"         (any name that instruments.js lists)
// Use the script host of the control's width: %windir%\SysWOW64\cscript.exe for the 32-bit
// control on 64-bit Windows.
var instrument = WScript.Arguments.Count() > 0 ? WScript.Arguments(0) : "Flute";

// Note name, octave, length in seconds.
var tune = [
  ["E", 4, 0.25], ["E", 4, 0.25], ["F", 4, 0.25], ["G", 4, 0.25],
  ["G", 4, 0.25], ["F", 4, 0.25], ["E", 4, 0.25], ["D", 4, 0.25],
  ["C", 4, 0.25], ["C", 4, 0.25], ["D", 4, 0.25], ["E", 4, 0.25],
  ["E", 4, 0.4], ["D", 4, 0.1], ["D", 4, 0.5]
];

var ctrl = new ActiveXObject("Corvanta.CorvantaCtrl");
ctrl.Initialize();
ctrl.SetInstrument(0, instrument);
ctrl.SetPan(0, 64);
for (var i = 0; i < tune.length; i++) {
  ctrl.PlayNote(0, ctrl.GetNote(tune[i][0], tune[i][1]), tune[i][2], 100);
}
ctrl.DeActivate();
WScript.Echo("Played " + tune.length + " notes on " + instrument + ".");
