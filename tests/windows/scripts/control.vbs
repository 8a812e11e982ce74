' Drives the control as a VBScript host does: created by its ProgID, every method called with
' variables (passed by reference) and with literals, the overflow error caught.
Option Explicit
Dim ctrl, index, noteName, octave, channel, pitch, length, volume, instrument, panning, result

Set ctrl = CreateObject("Corvanta.CorvantaCtrl")
ctrl.Initialize
WScript.Echo "count " & ctrl.GetInstrumentCount()
WScript.Echo "count " & ctrl.GetInstrumentCount
index = 1
WScript.Echo "instrument " & ctrl.GetInstrument(index)
WScript.Echo "instrument " & ctrl.GetInstrument(128)
WScript.Echo "instrument [" & ctrl.GetInstrument(0) & "]"
noteName = "C#"
octave = 4
WScript.Echo "note " & ctrl.GetNote(noteName, octave)
WScript.Echo "note " & ctrl.GetNote("des", 5)

channel = 0
pitch = 60
length = 0.1
volume = 100
ctrl.PlayNote channel, pitch, length, volume
ctrl.PlayNote 1, 64, 0, 90
ctrl.SetInstrument channel, "Violin"
instrument = "cello"
ctrl.SetInstrument 2, instrument
panning = 32
ctrl.SetPan channel, panning
ctrl.SetPan 3, 127
' Nothing the control was given has changed.
WScript.Echo "variables " & channel & " " & pitch & " " & (length * 10) & " " & volume & " " & _
    noteName & " " & octave & " " & instrument & " " & panning & " " & TypeName(pitch)

On Error Resume Next
result = ctrl.GetNote("C", 3000)
WScript.Echo "error " & Err.Number & " " & Err.Description & " " & Err.Source
Err.Clear
On Error GoTo 0
WScript.Echo "after the error " & ctrl.GetNote("A", 4)

ctrl.DeActivate
Set ctrl = Nothing
WScript.Echo "end"
