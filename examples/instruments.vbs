' Lists the control's catalogue of General MIDI instruments, numbered as GetInstrument numbers
' them; the names are what SetInstrument accepts (in any letter case).
'   cscript instruments.vbs
Option Explicit
Dim ctrl, count, i

Set ctrl = CreateObject("Corvanta.CorvantaCtrl")
ctrl.Initialize
count = ctrl.GetInstrumentCount()
For i = 1 To count
  WScript.Echo i & " " & ctrl.GetInstrument(i)
Next
ctrl.DeActivate
WScript.Echo count & " instruments."
