// Pelorin's command line: what runs, what answers and ends, what is refused.
#include <gtest/gtest.h>

#include "Version.h"
#include "app/shell/PelorinCommandLine.h"
#include "tests/support/qt/CommandLineCases.h"

namespace {

using Action = platform::CommandLineOutcome::Action;

TEST(PelorinCommandLine, AcceptsAnswersAndRefuses) {
  testing_support::CheckCommandLineCases(PelorinCommandLine(), {
      {{}, Action::Run, ""},
      // A file name starts the program normally (it opens nothing).
      {{"scan.tif"}, Action::Run, ""},
      {{"--", "--looks-like-an-option.tif"}, Action::Run, ""},
      {{"one.tif", "two.tif"}, Action::Error, "Unexpected argument 'two.tif'."},
      {{"--simulated-camera"}, Action::Run, ""},
      {{"--simulated-camera=/tmp/state", "--simulated-transport=scsi"}, Action::Run, ""},
      {{"--simulated-transport"}, Action::Error, "--simulated-transport needs a value"},
      {{"--simulated-transport="}, Action::Error, "--simulated-transport needs a value"},
      {{"--no-such-option"}, Action::Error, "Unknown option 'no-such-option'."},
      {{"-x"}, Action::Error, "Unknown option 'x'."},
      {{"--help"}, Action::ShowHelp, "Usage: pelorin [options] [file]"},
      {{"-h"}, Action::ShowHelp, "--simulated-camera[=<dir>]"},
      {{"-?"}, Action::ShowHelp, "--simulated-transport=<usb|scsi>"},
      // Help wins over a mistake elsewhere on the line.
      {{"--no-such-option", "--help"}, Action::ShowHelp, "-v, --version"},
      {{"--version"}, Action::ShowVersion, "Pelorin " PELORIN_VERSION_TEXT "\n"},
      {{"-v"}, Action::ShowVersion, "Pelorin " PELORIN_VERSION_TEXT "\n"},
  });
}

// Before Qt has taken its own options out of the list only --help and
// --version count; a Qt option must not read as one of them (-reverse holds
// a 'v', -platform an 'h' when read as single-letter options).
TEST(PelorinCommandLine, BeforeTheGuiOnlyHelpAndVersionCount) {
  const struct {
    QStringList arguments;
    Action action;
  } cases[] = {
      {{"-platform", "offscreen", "-reverse", "-style", "fusion"}, Action::Run},
      {{"-stylesheet", "my.qss", "--no-such-option", "stray", "more"}, Action::Run},
      {{"-platform", "offscreen", "--version"}, Action::ShowVersion},
      {{"-reverse", "-help"}, Action::ShowHelp},
  };
  for (const auto& c : cases) {
    QStringList arguments = c.arguments;
    arguments.prepend(QStringLiteral("pelorin"));
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(platform::ParseProgramCommandLine(arguments, PelorinCommandLine(), true).action, c.action);
  }
}

TEST(PelorinCommandLine, HelpListsEveryOption) { testing_support::CheckHelpListsEveryOption(PelorinCommandLine()); }

}  // namespace
