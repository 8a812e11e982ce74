' Plays the first line of Ode to Joy through the Corvanta control on the MIDI output.
'   cscript play-tune.vbs                  (a flute)
'   cscript play-tune.vbs "Violin"         (any name that instruments.vbs lists)
' Use the script host of the control's width: %windir%\SysWOW64\cscript.exe for the 32-bit
' control on 64-bit Windows.
Option Explicit
Dim ctrl, instrument, tune, i

instrument = "Flute"
If WScript.Arguments.Count > 0 Then instrument = WScript.Arguments(0)

' Note name, octave, length in seconds: three items a note.
tune = Array("E", 4, 0.25, "E", 4, 0.25, "F", 4, 0.25, "G", 4, 0.25, _
             "G", 4, 0.25, "F", 4, 0.25, "E", 4, 0.25, "D", 4, 0.25, _
             "C", 4, 0.25, "C", 4, 0.25, "D", 4, 0.25, "E", 4, 0.25, _
             "E", 4, 0.4, "D", 4, 0.1, "D", 4, 0.5)

Set ctrl = CreateObject("Corvanta.CorvantaCtrl")
ctrl.Initialize
ctrl.SetInstrument 0, instrument
ctrl.SetPan 0, 64
For i = 0 To UBound(tune) Step 3
  ctrl.PlayNote 0, ctrl.GetNote(tune(i), tune(i + 1)), tune(i + 2), 100
Next
ctrl.DeActivate
WScript.Echo "Played " & (UBound(tune) + 1) / 3 & " notes on " & instrument & "."
