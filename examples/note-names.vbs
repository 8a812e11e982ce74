' Note names and octaves to MIDI note numbers, as GetNote converts them.
'   cscript note-names.vbs             (one octave, in both spellings)
'   cscript note-names.vbs CIS 4       (one note: 61)
' A note number beyond the control's range is a run-time error, caught here.
Option Explicit
Dim ctrl, names, i

Set ctrl = CreateObject("Corvanta.CorvantaCtrl")
If WScript.Arguments.Count = 2 Then
  On Error Resume Next
  i = ctrl.GetNote(WScript.Arguments(0), CInt(WScript.Arguments(1)))
  If Err.Number <> 0 Then
    WScript.Echo "Error " & Err.Number & ": " & Err.Description
  Else
    WScript.Echo i
  End If
  On Error GoTo 0
Else
  names = Array("C", "C#", "CIS", "DES", "D", "D#", "DIS", "ES", "E", "FES", "F", "F#", "FIS", _
                "GES", "G", "G#", "GIS", "AS", "A", "A#", "AIS", "BES", "B", "CES")
  For i = 0 To UBound(names)
    WScript.Echo names(i) & " 4 = " & ctrl.GetNote(names(i), 4)
  Next
End If
WScript.Echo "Done."
