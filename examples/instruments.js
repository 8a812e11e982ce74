// Lists the control's catalogue of General MIDI instruments, numbered as GetInstrument numbers
// them; the names are what SetInstrument accepts (in any letter case).
//   cscript instruments.js
var ctrl = new ActiveXObject("Corvanta.CorvantaCtrl");
ctrl.Initialize();
var count = ctrl.GetInstrumentCount();
for (var i = 1; i <= count; i++) {
  WScript.Echo(i + " " + ctrl.GetInstrument(i));
}
ctrl.DeActivate();
WScript.Echo(count + " instruments.");
