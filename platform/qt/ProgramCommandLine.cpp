/*
 * Turns a program's arguments into one outcome: run, show help, show version or fail.
 * ParseProgramCommandLine checks the '=' values itself and strips them, then lets
 * QCommandLineParser sort the stripped list into options and positional arguments, and picks the
 * outcome in a fixed order. HandleProgramCommandLine prints that outcome's text and returns its
 * exit code, or nothing when the program goes on. Values are checked for presence but not handed
 * back.
 */
#include "platform/qt/ProgramCommandLine.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// The match is exact and case-sensitive. The pointer leads into spec.options, so it holds only
// while that vector is unchanged.
const ProgramOption* FindOption(const ProgramCommandLineSpec& spec, const QString& name) {
  for (const ProgramOption& option : spec.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

QString OptionForm(const ProgramOption& option) {
  switch (option.value) {
    case ProgramOption::Value::None: return QStringLiteral("--") + option.name;
    case ProgramOption::Value::Optional: return QStringLiteral("--%1[=<%2>]").arg(option.name, option.valueName);
    case ProgramOption::Value::Required: return QStringLiteral("--%1=<%2>").arg(option.name, option.valueName);
  }
  return {};
}

QString HelpText(const ProgramCommandLineSpec& spec) {
  QList<QPair<QString, QString>> rows = {
      {QStringLiteral("-h, --help"), QStringLiteral("Show this help and end.")},
      {QStringLiteral("-v, --version"), QStringLiteral("Show the version and end.")},
  };
  for (const ProgramOption& option : spec.options) rows.append({OptionForm(option), option.description});
  // The widest form sets the column: with SimulatedCameraOptions that is
  // "--simulated-transport=<usb|scsi>", 32 characters, and shorter forms are padded to it.
  qsizetype width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());

  QString text = QStringLiteral("Usage: %1 [options]%2\n").arg(spec.programName, spec.acceptsFileName ? " [file]" : "");
  text += QStringLiteral("%1 %2: %3\n\nOptions:\n").arg(spec.displayName, spec.version, spec.description);
  for (const auto& row : rows) text += QStringLiteral("  %1  %2\n").arg(row.first.leftJustified(width), row.second);
  if (spec.acceptsFileName) text += QStringLiteral("\nA file name is accepted and opens nothing.\n");
  return text;
}

CommandLineOutcome Failure(const ProgramCommandLineSpec& spec, const QString& message) {
  CommandLineOutcome outcome;
  outcome.action = CommandLineOutcome::Action::Error;
  outcome.exitCode = 2;
  outcome.text = QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n").arg(spec.programName, message);
  return outcome;
}

}  // namespace

CommandLineOutcome ParseProgramCommandLine(const QStringList& arguments, const ProgramCommandLineSpec& spec,
                                           bool ignoreUnknown) {
  // Options with a value are handed to the parser without it: the parser
  // would otherwise take the next argument as the value, which the programs
  // do not.  Their '=' forms are checked here.
  QString valueError;
  QStringList normalized;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // The program's path, everything after a bare "--" and arguments without two leading dashes
    // pass through untouched.
    if (i == 0 || optionsEnded || !arg.startsWith(QStringLiteral("--"))) {
      normalized.append(arg);
      continue;
    }
    if (arg == QStringLiteral("--")) {
      optionsEnded = true;
      normalized.append(arg);
      continue;
    }
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    // For "--simulated-transport=usb" eq is 21, so mid(2, 19) gives "simulated-transport"; without
    // '=' the length -1 takes the rest.
    const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
    const ProgramOption* option = FindOption(spec, name);
    // --help, --version and undeclared names land here unchanged, for the parser below to
    // recognise or refuse.
    if (!option) {
      normalized.append(arg);
      continue;
    }
    // Only the first value error is kept. An '=' alone is enough to fail an option that takes no
    // value, while a required value must also have text after it: "--simulated-transport=" is
    // refused. An optional value passes in either form.
    if (eq >= 0 && option->value == ProgramOption::Value::None && valueError.isEmpty()) {
      valueError = QStringLiteral("The option --%1 takes no value.").arg(name);
    } else if (option->value == ProgramOption::Value::Required && (eq < 0 || eq + 1 == arg.size()) &&
               valueError.isEmpty()) {
      valueError = QStringLiteral("The option --%1 needs a value: %2.").arg(name, OptionForm(*option));
    }
    normalized.append(QStringLiteral("--") + name);
  }

  QCommandLineParser parser;
  // Makes "-help" read as --help and not as the letters h, e, l and p.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                QStringLiteral("help"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  for (const ProgramOption& option : spec.options) parser.addOption(QCommandLineOption(option.name, option.description));
  // parse() only reports failure, where process() would print and end the program itself. The
  // options it did recognise can still be asked for afterwards.
  const bool parsed = parser.parse(normalized);

  CommandLineOutcome outcome;
  // Asked before any error is looked at, so "--help --bogus" still shows the help. Help also wins
  // over version.
  if (parser.isSet(help)) {
    outcome.action = CommandLineOutcome::Action::ShowHelp;
    outcome.text = HelpText(spec);
    return outcome;
  }
  if (parser.isSet(version)) {
    outcome.action = CommandLineOutcome::Action::ShowVersion;
    outcome.text = QStringLiteral("%1 %2\n").arg(spec.displayName, spec.version);
    return outcome;
  }
  // This passes over valueError too; a call without ignoreUnknown reports it.
  if (ignoreUnknown) return outcome;
  if (!parsed) return Failure(spec, parser.errorText());
  if (!valueError.isEmpty()) return Failure(spec, valueError);
  const QStringList positional = parser.positionalArguments();
  const qsizetype allowed = spec.acceptsFileName ? 1 : 0;
  if (positional.size() > allowed) {
    // With a file name allowed, "a b" gives size 2 > 1, and positional[1], "b", is the one named.
    return Failure(spec, QStringLiteral("Unexpected argument '%1'.").arg(positional[allowed]));
  }
  return outcome;
}

std::optional<int> HandleProgramCommandLine(const QStringList& arguments, const ProgramCommandLineSpec& spec,
                                            bool ignoreUnknown) {
  const CommandLineOutcome outcome = ParseProgramCommandLine(arguments, spec, ignoreUnknown);
  if (outcome.action == CommandLineOutcome::Action::Run) return std::nullopt;
  std::FILE* stream = outcome.action == CommandLineOutcome::Action::Error ? stderr : stdout;
  std::fputs(outcome.text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
  return outcome.exitCode;
}

// The last field of an entry is only shown in help and messages: ParseProgramCommandLine does not
// compare a given value with "usb|scsi".
std::vector<ProgramOption> SimulatedCameraOptions() {
  return {
      {QStringLiteral("simulated-camera"),
       QStringLiteral("Use the simulated camera insert in place of a camera; it keeps its state in <dir> "
                      "(default: the user's data folder)."),
       ProgramOption::Value::Optional, QStringLiteral("dir")},
      {QStringLiteral("simulated-transport"),
       QStringLiteral("Connect the simulated insert over usb or scsi."), ProgramOption::Value::Required,
       QStringLiteral("usb|scsi")},
  };
}

QStringList ArgumentsFromMain(int argc, char** argv) {
  QStringList arguments;
  // Stops at argc or at a null entry, whichever comes first.
  for (int i = 0; i < argc && argv[i]; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

}  // namespace platform
