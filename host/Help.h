// The help texts of the corvanta command: the command's own, each command's, and the options
// of play and run that choose the outputs, printed after each of the two commands' own.
#pragma once

namespace corvanta::host {

extern const char kMainHelp[];
extern const char kInstrumentsHelp[];
extern const char kPortsHelp[];
extern const char kNoteHelp[];
extern const char kOutputRules[];
extern const char kOutputHelp[];
extern const char kPlayHelp[];
extern const char kPlayExample[];
extern const char kRunHelp[];
extern const char kRunExample[];

}  // namespace corvanta::host
