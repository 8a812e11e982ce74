// Drives the control as a JScript host does: created by its ProgID, every method called with
// variables and with literals (numbers arrive as VT_I4 and VT_R8), the overflow error caught.
var ctrl = new ActiveXObject("Corvanta.CorvantaCtrl");
ctrl.Initialize();
WScript.Echo("count " + ctrl.GetInstrumentCount());
var index = 1;
WScript.Echo("instrument " + ctrl.GetInstrument(index));
WScript.Echo("instrument " + ctrl.GetInstrument(128));
WScript.Echo("instrument [" + ctrl.GetInstrument(0) + "]");
var noteName = "C#", octave = 4;
WScript.Echo("note " + ctrl.GetNote(noteName, octave));
WScript.Echo("note " + ctrl.GetNote("des", 5));

var channel = 0, pitch = 60, length = 0.1, volume = 100;
ctrl.PlayNote(channel, pitch, length, volume);
ctrl.PlayNote(1, 64, 0, 90);
ctrl.SetInstrument(channel, "Violin");
var instrument = "cello";
ctrl.SetInstrument(2, instrument);
var panning = 32;
ctrl.SetPan(channel, panning);
ctrl.SetPan(3, 127);
WScript.Echo("variables " + channel + " " + pitch + " " + (length * 10) + " " + volume + " " +
             noteName + " " + octave + " " + instrument + " " + panning + " " + typeof pitch);

try {
  ctrl.GetNote("C", 3000);
  WScript.Echo("no error");
} catch (e) {
  WScript.Echo("error " + (e.number & 0xFFFF) + " " + e.description);
}
WScript.Echo("after the error " + ctrl.GetNote("A", 4));

ctrl.DeActivate();
ctrl = null;
WScript.Echo("end");
