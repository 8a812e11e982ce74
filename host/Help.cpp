// The help texts of the corvanta command, one per command.
#include "host/Help.h"

namespace corvanta::host {

const char kMainHelp[] =
    R"(Usage: corvanta COMMAND [OPTIONS] ...

Drives the Corvanta control on Linux, with FluidSynth and a General MIDI SoundFont as the
MIDI mapper. Output goes to the audio device, or with --wav/--midi to files, rendered as
fast as the machine can, or with --port to a MIDI port.

Commands:
  instruments     list the instrument catalogue, numbered as GetInstrument numbers it
  note            the note number of a note name and an octave (GetNote)
  play            play notes given on the command line
  run             run a script of method calls, one a line
  ports           list the MIDI ports that --port can send to

Run 'corvanta COMMAND --help' for a command's options; 'corvanta --version' for the version.
The SoundFont is --soundfont FILE, else $CORVANTA_SOUNDFONT, else
/usr/share/sounds/sf2/default-GM.sf2.
Exit codes: 0 done, 1 a run-time error, or an output or the results on standard output that
could not be written, 2 a usage error, 128 + N stopped by signal N with no output written
(130 SIGINT or Ctrl-C, 143 SIGTERM, 129 SIGHUP; SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM too).
)";

const char kPortsHelp[] =
    R"(Usage: corvanta ports

Lists the MIDI ports that play and run can send to with --port NAME (the ALSA sequencer's
and a JACK server's MIDI inputs), one a line: the system, then the name to give.
)";

const char kInstrumentsHelp[] =
    R"(Usage: corvanta instruments

Prints the control's instrument catalogue after Initialize, numbered 1 to 128 as
GetInstrument numbers it; program number = number - 1. Needs no SoundFont.
)";

const char kNoteHelp[] =
    R"(Usage: corvanta note NAME OCTAVE

Prints GetNote(NAME, OCTAVE): 12 * (OCTAVE + 1) + the semitone of NAME, so "A" 4 is 69.
Names, in any letter case: C C# CIS DES D D# DIS ES E FES F F# FIS GES G G# GIS AS
A A# AIS BES B CES. A name the control does not know counts as C.
Example: corvanta note CIS 4
)";

// The rules every output follows, in the command's help and in that of play and run.
const char kOutputRules[] =
    R"(Outputs:
  A file is written whole or not at all: it is rendered into a temporary file next to it
  (.NAME.XXXXXX) and renamed over the target when complete, so an error or a signal leaves
  an older file of that name as it was. With --wav and --midi, both are written or neither.
  A replaced file keeps its mode and, as far as the system allows, its owner. Through a
  symbolic link the file it names is written (made, if the link dangles); the link stays.
  - is standard output, and so is any other name of its file (/dev/stdout, the file it is
  redirected to): results and messages then go to stderr. A WAV on a pipe has the header of
  a stream of unknown length, on a file its real sizes. A device or a FIFO (/dev/null) is
  written in place; a FIFO is waited on until its reader comes.
  Refused before anything runs (exit 2): an output whose folder is missing, a folder, an
  output that is where stderr goes (a file or a pipe), the script, the SoundFont or the
  other output (under any name or hard link), and - for both. A standard descriptor that is
  closed at the start is held on /dev/null, so no output takes its number. A MIDI file alone
  needs no SoundFont, so none is loaded.
)";

// The options of play and run that choose the output and the synthesizer, printed after each
// command's own.
const char kOutputHelp[] =
    R"(  --wav FILE          render to a 16-bit stereo WAV file instead of playing; - is standard
                      output (everything else then goes to stderr)
  --midi FILE         also write the performance as a Standard MIDI File (- as for --wav)
  --soundfont FILE    the General MIDI SoundFont to play with (one that cannot be loaded
                      is a usage error)
  --gain G            the synthesizer's gain, 0 to 10 (default 0.2)
  --sample-rate HZ    8000 to 96000 (default 44100); even and at most 65534 with --midi;
                      live, the device's own rate where it sets one (JACK's)
  --port NAME         send the control's messages to that MIDI port (see corvanta ports)
                      as they happen, instead of playing them; with --wav or --midi the
                      files are rendered as well, in time with the port
  --audio-driver NAME live, FluidSynth's audio driver: alsa, pulseaudio, jack, ... (default
                      $CORVANTA_AUDIO_DRIVER, else FluidSynth's own choice)
  -q, --quiet         print results and errors only
  -v, --verbose       also print the SoundFont, the settings and the render speed

An offline performance is limited to 3600 seconds (a note that would end beyond is
run-time error 7, before it starts); after the last note, and after DeActivate, the notes
ring out until the audio stays below -90 dBFS for 0.1 s, for 10 s at most.
While rendering to a file, a progress line shows on stderr when it is a terminal.
Live, the notes follow the audio device's clock; a sound server that dies or stops
answering ends the run with exit code 1.
)";

const char kPlayHelp[] =
    R"(Usage: corvanta play [OPTIONS] NOTE...

Initialize, then GetNote and PlayNote for each NOTE, one after the other.
A NOTE is NAME OCTAVE[:SECONDS], for instance C4:0.5, CIS4:0.25, Bes3, C-1:1;
R:SECONDS is a rest. SECONDS defaults to 0.5. A note name the control does not know, and a
pitch, volume or channel beyond its MIDI range, are warned about before anything plays.

Options:
  --instrument NAME   SetInstrument first, with a catalogue name such as "Violin"
  --channel N         MIDI channel for every call, 0 to 15 (default 0)
  --pan N             SetPan first (0 left, 64 centre, 127 right)
  --volume N          note-on velocity, 0 to 127 (default 100)
)";
const char kPlayExample[] =
    "\nExample: corvanta play --instrument Flute --wav tune.wav E4:0.25 D4:0.25 C4:0.5\n";

const char kRunHelp[] =
    R"(Usage: corvanta run [OPTIONS] SCRIPT

Runs SCRIPT, a file of the control's method calls, one a line, as a script host writes
them (- reads it from standard input); the script calls Initialize itself:

  ' a comment
  Initialize
  SetInstrument 0, "Violin"
  SetPan 0, 64
  PlayNote 0, 69, 0.5, 100      channel, pitch, seconds, volume
  GetNote "A", 4                prints song.txt:6: GetNote "A", 4 = 69
  GetInstrument(41)             prints song.txt:7: GetInstrument(41) = Violin

Arguments are literals (no variables or expressions). The script is UTF-8, or UTF-16 with
its byte-order mark as Windows editors save it.

Numbers are converted as the control's hosts convert them (an Integer beyond -32768..32767
is run-time error 6 Overflow); strings are in double quotes, "" for a quote. A result is
printed on a line of its own, after the script's name, the line and the call. A run-time
error names its line, as in
  song.txt:3: run-time error 6: Overflow
and ends the run unless --keep-going is given.

Options:
  --keep-going        go on after a run-time error (the exit code is still 1)
)";
const char kRunExample[] = "\nExample: corvanta run examples/ode-to-joy.txt --wav ode.wav\n";

}  // namespace corvanta::host
