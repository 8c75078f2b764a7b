#pragma once
// The programs' command line: --help, --version, the options a program
// declares, and a clear error for anything else.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {

struct ProgramOption {
  enum class Value {
    None,      // --name
    Optional,  // --name or --name=<value>
    Required,  // --name=<value>
  };
  QString name;
  QString description;
  Value value = Value::None;
  QString valueName;  // shown in the help as --name=<valueName>
};

struct ProgramCommandLineSpec {
  QString programName;  // as typed: "pelorin"
  QString displayName;  // as shown: "Pelorin"
  QString version;
  QString description;
  std::vector<ProgramOption> options;
  bool acceptsFileName = false;  // one positional argument that is accepted and not opened
};

struct CommandLineOutcome {
  enum class Action {
    Run,          // start the program
    ShowHelp,     // print text to standard output, end with exitCode (0)
    ShowVersion,  // likewise
    Error,        // print text to standard error, end with exitCode (non-zero)
  };
  Action action = Action::Run;
  QString text;
  int exitCode = 0;
};

// Parses arguments (the first is the program's path).  Option values are
// only ever given with '=' (--name=value), the form the programs read them in.
// With ignoreUnknown an unknown option or extra argument is not an error:
// used before the GUI library has taken its own options out of the list.
CommandLineOutcome ParseProgramCommandLine(const QStringList& arguments, const ProgramCommandLineSpec& spec,
                                           bool ignoreUnknown = false);

// Parses the arguments and prints the outcome's text where it belongs (help
// and version to standard output, errors to standard error).  Returns the exit
// code when the program is to end here, nothing when it is to go on.
std::optional<int> HandleProgramCommandLine(const QStringList& arguments, const ProgramCommandLineSpec& spec,
                                            bool ignoreUnknown = false);

// The options that put the simulated insert in place of the camera (the
// simulator reads them from main()'s arguments; the environment variables
// PELORIN_SIMULATED_CAMERA and PELORIN_SIMULATED_TRANSPORT do the same).
std::vector<ProgramOption> SimulatedCameraOptions();

// The arguments of main() as a list, before any GUI library has seen them.
QStringList ArgumentsFromMain(int argc, char** argv);

}  // namespace platform
