// The command's texts, and the help and the man page formatted from them and from the
// declarations of the command line.
#include "host/Help.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "control/native/OfflineRuntime.h"
#include "host/CommandLine.h"
#include "host/Interrupt.h"
#include "midi/native/SynthLoader.h"

namespace corvanta::host {
namespace {

// The width counts the indent too. It is a limit for breaking between words only: literal lines
// and a single word that is longer go past it.
constexpr std::size_t kWidth = 94;
// The column where an option's description starts, counted from 0; its further lines are indented
// to the same place.
constexpr std::size_t kOptionColumn = 22;

// Stream formatting keeps six significant digits and no trailing zeros, so 0.5 stays "0.5" and
// 60.0 becomes "60". From 1000000 on it would switch to the form "1e+06", so it suits small limits
// only.
std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The details texts share one small format, read by both Wrapped and RoffText: a newline ends a
// line of running text, an empty line parts paragraphs, and a line starting with two spaces is
// literal. The table holds them as functions, so a text is built only when it is asked for.
std::string InstrumentsDetails() {
  return "Prints the control's instrument catalogue after Initialize, numbered 1 to 128 as "
         "GetInstrument numbers it; program number = number - 1. Needs no SoundFont.\n";
}

std::string NoteDetails() {
  return "Prints GetNote(NAME, OCTAVE): 12 * (OCTAVE + 1) + the semitone of NAME, so \"A\" 4 is "
         "69. Names, in any letter case: C C# CIS DES D D# DIS ES E FES F F# FIS GES G G# GIS "
         "AS A A# AIS BES B CES. A name the control does not know counts as C.\n";
}

std::string PlayDetails() {
  return "Initialize, then GetNote and PlayNote for each NOTE, one after the other: the control "
         "plays one note at a time, so there are no chords.\n"
         "\n"
         "A NOTE is NAME OCTAVE[:SECONDS], for instance C4:0.5, CIS4:0.25, Bes3, C-1:1; "
         "R:SECONDS is a rest. SECONDS defaults to 0.5. An instrument not in the catalogue, a "
         "note name the control does not know, and a channel, pitch, volume or pan beyond its "
         "MIDI range are warned of before anything plays.\n";
}

// The same text serves the help of run and the man page's section on scripts, so a change to it
// shows in both.
std::string RunDetails() { return ScriptText(); }

std::string PortsDetails() {
  return "Lists the MIDI ports that play and run can send to with --port (the ALSA sequencer's "
         "and a JACK server's MIDI inputs), one a line: the system, then the name to give. Where "
         "there are none it says why.\n";
}

std::string HelpDetails() {
  return "Prints the help of the command, or of COMMAND, as COMMAND --help does.\n";
}

// The lines of a text: each paragraph wrapped to width after indent, literal lines as they are.
std::string Wrapped(const std::string& text, std::size_t indent = 0,
                    std::size_t firstIndent = std::string::npos) {
  std::string out;
  // The line starts out holding its indent, so its size already counts toward the width. A
  // firstIndent of npos means that the first line is indented like the others.
  std::string line(firstIndent == std::string::npos ? indent : firstIndent, ' ');
  // Tells whether a word has been placed yet, which line.empty() cannot tell once the indent is in
  // it.
  bool empty = true;
  // Writes nothing for a line without words, so a flush before an empty or literal line, or after
  // a finished one, adds no stray line.
  const auto flush = [&] {
    if (!empty) out += line + "\n";
    line.assign(indent, ' ');
    empty = true;
  };
  std::istringstream lines(text);
  for (std::string source; std::getline(lines, source);) {
    // Two leading spaces mark a literal line; it keeps them, after the indent, so that examples
    // stay set off from the text.
    if (source.empty() || source.rfind("  ", 0) == 0) {
      flush();
      out += source.empty() ? "\n" : std::string(indent, ' ') + source + "\n";
      continue;
    }
    std::istringstream words(source);
    for (std::string word; words >> word;) {
      // The 1 is the space before the word: after 90 characters a word of 3 still fits (90 + 1 + 3
      // = 94), one of 4 starts a new line. The test for empty puts an overlong word on a line of
      // its own without a blank line before it.
      if (!empty && line.size() + 1 + word.size() > kWidth) flush();
      if (!empty) line += ' ';
      line += word;
      empty = false;
    }
    // A newline in the source ends the output line too, so texts joined end to end, as in
    // MainHelp, each start on a fresh line.
    flush();
  }
  return out;
}

// "-q, --quiet" or "--wav FILE".
std::string OptionName(const CLI::Option& option) {
  std::string names;
  for (const auto& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
  for (const auto& name : option.get_lnames()) names += (names.empty() ? "--" : ", --") + name;
  // A flag takes no value and has type size 0, so only options with a value show a placeholder.
  if (option.get_type_size() != 0) names += " " + option.get_type_name();
  return names;
}

// The options of a command shown in its help and its manual, in their groups' order.
std::vector<const CLI::Option*> Shown(const CLI::App& command, const std::string& group) {
  return command.get_options([&](const CLI::Option* option) {
    // An empty group marks what is hidden, such as the operands and a command's own --help, so
    // even a request for the group "" finds nothing.
    return !option->get_group().empty() && option->get_group() == group;
  });
}

std::string OptionsHelp(const CLI::App& command, const std::string& group) {
  std::string out;
  for (const CLI::Option* option : Shown(command, group)) {
    std::string name = "  " + OptionName(*option);
    // The 1 keeps at least one space before the description. "  --audio-driver NAME" is 21
    // characters, and 21 + 1 is not above 22, so it still shares its line; one character more and
    // the name would get a line of its own.
    const bool ownLine = name.size() + 1 > kOptionColumn;
    std::string wrapped = Wrapped(option->get_description(), kOptionColumn);
    if (ownLine) {
      out += name + "\n" + wrapped;
    } else {
      // Overwrites as many blanks of the first line's indent as the name is long, so the
      // description stays in its column. This needs a description that is not empty, since Wrapped
      // returns no indent without words.
      wrapped.replace(0, name.size(), name);
      out += wrapped;
    }
  }
  return out;
}

// "corvanta play [OPTIONS] NOTE...": [OPTIONS] where the command declares options to show.
std::string Usage(const CommandLine& line, const CommandText& text) {
  std::string usage = std::string("corvanta ") + text.name;
  const CLI::App* command = line.Command(text.name);
  // Hidden options do not count, so "corvanta ports" gets no [OPTIONS]. The command is not tested
  // for null: text has to come from kCommandTexts, from which CommandLine declares its commands.
  if (!command->get_options([](const CLI::Option* o) { return !o->get_group().empty(); }).empty()) {
    usage += " [OPTIONS]";
  }
  if (*text.operands != '\0') usage += std::string(" ") + text.operands;
  return usage;
}

// Text for the man macros: backslashes and dashes escaped, no line taken for a request.
std::string Roff(const std::string& text) {
  // In roff a backslash starts an escape, so "\e" is what prints one, and "\-" prints a plain
  // minus that can be copied from the page, where a bare dash may come out as a hyphen.
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string RoffLine(const std::string& text) {
  const std::string line = Roff(text);
  // A line starting with a dot or an apostrophe would be run as a request and not printed. The
  // zero-width "\&" in front prevents that; the script example's "' a comment" needs it.
  return (!line.empty() && (line[0] == '.' || line[0] == '\'')) ? "\\&" + line : line;
}

// A text as paragraphs and literal blocks of the man macros.
void RoffText(const std::string& text, std::ostream& out) {
  std::istringstream lines(text);
  // literal is true while an .nf block is open, paragraph once a .PP has been written for the
  // current running text.
  bool literal = false, paragraph = false;
  for (std::string line; std::getline(lines, line);) {
    const bool isLiteral = line.rfind("  ", 0) == 0;
    // An empty line is not copied: it closes an open block and makes the next text line start with
    // a .PP of its own.
    if (line.empty()) {
      if (literal) out << ".fi\n.RE\n";
      literal = false;
      paragraph = false;
      continue;
    }
    if (isLiteral && !literal) {
      // .nf stops the filling of lines, so each literal line keeps its own line, and .RS indents
      // the block.
      out << ".PP\n.RS 4\n.nf\n";
      literal = true;
    } else if (!isLiteral && literal) {
      out << ".fi\n.RE\n";
      literal = false;
      // Running text after a block needs a new .PP, even where no empty line stands between them.
      paragraph = false;
    }
    if (!isLiteral && !paragraph) {
      out << ".PP\n";
      paragraph = true;
    }
    // The two marking spaces are cut off, as .RS already gives the indent.
    out << RoffLine(isLiteral ? line.substr(2) : line) << "\n";
  }
  // A text may end in a literal line; left open, the block would keep the rest of the page
  // indented and unfilled.
  if (literal) out << ".fi\n.RE\n";
}

void RoffOptions(const CLI::App& command, const std::string& group, std::ostream& out) {
  for (const CLI::Option* option : Shown(command, group)) {
    std::string name;
    // Short names are single letters and go in as they are. Long names pass through Roff for their
    // inner dashes: "sample-rate" becomes "sample\-rate".
    for (const auto& s : option->get_snames())
      name += (name.empty() ? "" : ", ") + ("\\fB\\-" + s + "\\fR");
    for (const auto& l : option->get_lnames()) {
      name += (name.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(l) + "\\fR");
    }
    if (option->get_type_size() != 0) name += " \\fI" + option->get_type_name() + "\\fR";
    out << ".TP\n" << name << "\n" << RoffLine(option->get_description()) << "\n";
  }
}

// Options are matched by this exact text, so it must equal the group given in
// CommandLine::DeclareOutputs; otherwise the section would come out empty.
const std::string kOutputGroup = "Outputs and synthesizer";

}  // namespace

// The order here is the order of the declared commands, of the help's list and of the man page.
// The last value of a row makes CommandLine declare the output options and CommandHelp print their
// rules; a null example leaves the example out. A new command needs a row, a larger array size and
// a branch in RunCommand, which passes any name it does not test for to Run.
const std::array<CommandText, 6> kCommandTexts = {{
    {"instruments", "", "list the instrument catalogue, numbered as GetInstrument numbers it",
     InstrumentsDetails, nullptr, false},
    {"note", "NAME OCTAVE", "the note number of a note name and an octave (GetNote)", NoteDetails,
     "corvanta note CIS 4", false},
    {"play", "NOTE...", "play notes given on the command line", PlayDetails,
     "corvanta play --instrument Flute --wav tune.wav E4:0.25 D4:0.25 C4:0.5 R:0.25 C4:1", true},
    {"run", "SCRIPT", "run a script of method calls, one a line", RunDetails,
     "corvanta run examples/ode-to-joy.txt --wav ode.wav --midi ode.mid", true},
    {"ports", "", "list the MIDI ports that --port can send to", PortsDetails, "corvanta ports",
     false},
    {"help", "[COMMAND]", "the help of the command or of one command", HelpDetails,
     "corvanta help run", false},
}};

// Returns a pointer into the table, not to be freed, or null for an unknown name.
const CommandText* FindCommandText(const std::string& name) {
  for (const auto& text : kCommandTexts) {
    if (name == text.name) return &text;
  }
  return nullptr;
}

std::string CommandDescription() {
  return "Drives the Corvanta control on Linux, with FluidSynth and a General MIDI SoundFont as "
         "the MIDI mapper. Output goes to the audio device, or with --wav/--midi to files, "
         "rendered as fast as the machine can, or with --port to a MIDI port.\n";
}

std::string SoundFontText() {
  return std::string("The SoundFont is --soundfont FILE, else $CORVANTA_SOUNDFONT, else ") +
         kDefaultSoundFont +
         ". When audio is made (--wav, or live) and it cannot be loaded, nothing runs (exit 2); "
         "a MIDI file alone needs none.\n";
}

std::string ExitStatusText() {
  std::string signals;
  // The list is built from StopSignals, so it follows the signals handled: signal 15, for
  // instance, is shown as 128 + 15 = 143 with its name.
  for (const int signal : StopSignals()) {
    signals +=
        (signals.empty() ? "" : ", ") + std::to_string(128 + signal) + " " + SignalName(signal);
  }
  return "Exit codes: 0 done, 1 a run-time error, or an output or the results on standard output "
         "that could not be written, 2 a usage error, 128 + N stopped by signal N with no output "
         "written (" +
         signals + "; 130 is Ctrl-C).\n";
}

std::string OutputRulesText() {
  return "A file is written whole or not at all: it is rendered into a temporary file next to it "
         "(.NAME.XXXXXX) and renamed over the target when complete, so an error or a signal "
         "leaves an older file of that name as it was. With --wav and --midi, both are written "
         "or neither. A replaced file keeps its mode and, as far as the system allows, its "
         "owner. Through a symbolic link the file it names is written (made, if the link "
         "dangles); the link stays.\n"
         "\n"
         "- is standard output, and so is any other name of its file (/dev/stdout, the file it "
         "is redirected to): results and messages then go to stderr. A WAV on a pipe has the "
         "header of a stream of unknown length, on a file its real sizes. A device or a FIFO "
         "(/dev/null) is written in place; a FIFO is waited on until its reader comes.\n"
         "\n"
         "Refused before anything runs (exit 2): an output whose folder is missing, a folder, an "
         "output that is where stderr goes (a file or a pipe), the script, the SoundFont or the "
         "other output (under any name or hard link), and - for both. A standard descriptor that "
         "is closed at the start is held on /dev/null, so no output takes its number.\n";
}

std::string LimitsText() {
  // A default SynthOptions supplies the figures, so the text follows the code when a default
  // changes.
  const SynthOptions synth;
  return "An offline performance is limited to " + Number(OfflineRuntime::kDefaultMaxSeconds) +
         " seconds (a note that would end beyond is run-time error 7, before it starts); after "
         "the last note, and after DeActivate, the notes ring out until the audio stays below " +
         Number(synth.silenceDbfs) + " dBFS for " + Number(synth.silenceSeconds) + " s, for " +
         Number(synth.maxRingSeconds) +
         " s at most. While rendering to a file, a progress line shows on stderr when it is a "
         "terminal. Live, the notes follow the audio device's clock; a sound server that dies or "
         "stops answering ends the run with exit code 1.\n";
}

std::string ScriptText() {
  return "Runs SCRIPT, a file of the control's method calls, one a line, as a script host writes "
         "them (- reads it from standard input); the script calls Initialize itself:\n"
         "\n"
         "  ' a comment\n"
         "  Initialize\n"
         "  SetInstrument 0, \"Violin\"\n"
         "  SetPan 0, 64\n"
         "  PlayNote 0, 69, 0.5, 100      channel, pitch, seconds, volume\n"
         "  PlayNote 0, 0, 0.25, 0        a rest: volume 0 sounds nothing\n"
         "  ctrl.GetNote \"A\", 4           prints song.txt:7: ctrl.GetNote \"A\", 4 = 69\n"
         "  GetInstrument(&H29)           prints song.txt:8: GetInstrument(&H29) = Violin\n"
         "\n"
         "The control plays one note at a time, for its length: there are no chords. Arguments "
         "are literals: numbers (0.5, 1e-3, and &H hexadecimal, &HFFFF being the Integer -1) and "
         "strings in double quotes, \"\" for a quote. An object before a method (ctrl.) is "
         "taken as the control. A call inside a call, a variable, an assignment, Dim, Set and "
         "':' between statements are syntax errors that say what to write instead. The script "
         "is UTF-8, or UTF-16 with its byte-order mark as Windows editors save it; numbers read "
         "the same under any locale.\n"
         "\n"
         "Numbers are converted as the control's hosts convert them (an Integer beyond "
         "-32768..32767 is run-time error 6 Overflow). A result is printed on a line of its own, "
         "after the script's name, the line and the call. A run-time error names its line, as "
         "in\n"
         "  song.txt:3: run-time error 6: Overflow\n"
         "and ends the run unless --keep-going is given. Warned of before the run, naming the "
         "line: what play warns of, and the first call that sends a message before Initialize "
         "(or after DeActivate), which sounds nothing.\n";
}

std::string EnvironmentText() {
  return "CORVANTA_SOUNDFONT: the SoundFont when --soundfont is not given.\n"
         "\n"
         "CORVANTA_AUDIO_DRIVER: the live audio driver when --audio-driver is not given.\n";
}

// With full, as for --help, the rules of the outputs and the version follow; "corvanta help" gives
// the short form. versionLine has to bring its own newline.
std::string MainHelp(bool full, const std::string& versionLine) {
  std::string out =
      "Usage: corvanta COMMAND [OPTIONS] ...\n\n" + Wrapped(CommandDescription()) + "\nCommands:\n";
  for (const auto& text : kCommandTexts) {
    // help is named in the line below the list, as the way to the others.
    if (std::string(text.name) == "help") continue;
    std::string name = std::string("  ") + text.name;
    // Pads the name so that the summaries line up at column 18. resize would also cut, so a name
    // may have 15 characters at most to keep a space after it; "instruments" has 11.
    name.resize(18, ' ');
    out += name + text.summary + "\n";
  }
  out += "\n" + Wrapped(
                    "Run 'corvanta COMMAND --help' or 'corvanta help COMMAND' for a command's "
                    "options; 'corvanta --version' for the version.\n" +
                    SoundFontText() + ExitStatusText());
  if (!full) return out;
  out += "\nOutputs:\n" + Wrapped(OutputRulesText(), 2) + "\n" + versionLine;
  return out;
}

std::string CommandHelp(const CommandLine& line, const std::string& name) {
  // Neither pointer is tested, so name must be a declared command; RunCommand checks a help topic
  // first and otherwise passes the command that Parse has recognized.
  const CommandText* text = FindCommandText(name);
  const CLI::App* command = line.Command(name);
  std::string out = "Usage: " + Usage(line, *text) + "\n\n" + Wrapped(text->details());
  // Takes in the options declared without a group of their own; for a command that has none the
  // heading is left out as well.
  if (const std::string own = OptionsHelp(*command, "Options"); !own.empty()) {
    out += "\nOptions:\n" + own;
  }
  if (text->outputs) {
    out += "\nOutputs and synthesizer:\n" + OptionsHelp(*command, kOutputGroup) + "\n" +
           Wrapped(LimitsText()) + "\n" + Wrapped(SoundFontText()) + "\nOutputs:\n" +
           Wrapped(OutputRulesText(), 2);
  }
  if (text->example != nullptr) out += std::string("\nExample: ") + text->example + "\n";
  return out;
}

void WriteManPage(const CommandLine& line, const std::string& version, const std::string& date,
                  std::ostream& out) {
  // The first line is a roff comment. .nh turns hyphenation off and .ad l aligns to the left only,
  // so option names and paths are neither split nor stretched. The date comes from the caller, not
  // from the clock.
  out << ".\\\" corvanta(1), made from the command's declarations and help texts.\n"
      << ".TH CORVANTA 1 \"" << date << "\" \"corvanta " << version << "\" \"User Commands\"\n"
      << ".nh\n.ad l\n"
      << ".SH NAME\ncorvanta \\- drive the Corvanta control on Linux with FluidSynth or a MIDI "
         "port\n"
      << ".SH SYNOPSIS\n";
  for (const auto& text : kCommandTexts) {
    out << ".B corvanta " << text.name << "\n";
    // Cuts "corvanta play", 9 + 4 characters, off the usage line, as the .B line above has printed
    // it in bold; " [OPTIONS] NOTE..." remains, and substr(1) drops its space. For a command
    // without options or operands nothing remains, and substr(1) on an empty string would throw.
    std::string rest =
        Usage(line, text).substr(std::string("corvanta ").size() + std::strlen(text.name));
    if (!rest.empty()) out << RoffLine(rest.substr(1)) << "\n";
    // Without the break, the commands of the synopsis would be filled into one paragraph.
    out << ".br\n";
  }
  out << ".B corvanta \\-\\-help\n.br\n.B corvanta \\-\\-version\n";
  out << ".SH DESCRIPTION\n";
  RoffText(CommandDescription(), out);
  RoffText(SoundFontText(), out);
  out << ".SH COMMANDS\n";
  for (const auto& text : kCommandTexts) {
    // The quotes make the whole usage line one argument of the heading macro.
    out << ".SS \"" << Roff(Usage(line, text)) << "\"\n";
    RoffText(text.details(), out);
  }
  out << ".SH OPTIONS\n";
  // These are the options that stand without a command, --help and --version.
  RoffOptions(line.Main(), "Options", out);
  for (const auto& text : kCommandTexts) {
    const CLI::App* command = line.Command(text.name);
    if (Shown(*command, "Options").empty()) continue;
    out << ".SS \"Options of " << text.name << "\"\n";
    RoffOptions(*command, "Options", out);
  }
  out << ".SS \"Options of play and run: outputs and synthesizer\"\n";
  // play stands for run too: both get this group from the same DeclareOutputs. An option given to
  // only one of them would need a section of its own.
  RoffOptions(*line.Command("play"), kOutputGroup, out);
  RoffText(LimitsText(), out);
  out << ".SS \"Outputs\"\n";
  RoffText(OutputRulesText(), out);
  out << ".SH SCRIPTS\n";
  RoffText(ScriptText(), out);
  out << ".SH \"EXIT STATUS\"\n";
  RoffText(ExitStatusText(), out);
  out << ".SH ENVIRONMENT\n";
  RoffText(EnvironmentText(), out);
  out << ".SH FILES\n.TP\n"
      << Roff(kDefaultSoundFont) << "\nthe General MIDI SoundFont used when none is named\n";
  out << ".SH EXAMPLES\n";
  for (const auto& text : kCommandTexts) {
    // An example may be null, as for instruments, and a std::string cannot be made from a null
    // pointer.
    if (text.example == nullptr) continue;
    out << ".PP\n.RS 4\n.nf\n" << RoffLine(text.example) << "\n.fi\n.RE\n";
  }
  out << ".SH \"SEE ALSO\"\n.BR fluidsynth (1),\n.BR sox (1)\n";
}

}  // namespace corvanta::host
