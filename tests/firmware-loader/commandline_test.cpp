// Zenfro's command line: its own version, the simulated camera, no file names.
#include <gtest/gtest.h>

#include "firmware-loader/ZenfroCommandLine.h"
#include "tests/support/qt/CommandLineCases.h"

namespace {

using Action = platform::CommandLineOutcome::Action;

// Each row holds the arguments, the expected action and the expected text. The simulated-camera
// option is accepted both with a path and bare, while a positional argument is refused.
// ZENFRO_VERSION_TEXT is joined into the literal at compile time, so a new version number needs no
// edit here.
TEST(ZenfroCommandLine, AcceptsAnswersAndRefuses) {
  testing_support::CheckCommandLineCases(ZenfroCommandLine(), {
      {{}, Action::Run, ""},
      {{"--simulated-camera=/tmp/state"}, Action::Run, ""},
      {{"--simulated-camera", "--simulated-transport=usb"}, Action::Run, ""},
      {{"firmware.bin"}, Action::Error, "Unexpected argument 'firmware.bin'."},
      {{"--no-such-option"}, Action::Error, "Unknown option 'no-such-option'."},
      {{"--help"}, Action::ShowHelp, "Usage: zenfro [options]\n"},
      {{"--version"}, Action::ShowVersion, "Zenfro " ZENFRO_VERSION_TEXT "\n"},
  });
}

TEST(ZenfroCommandLine, HelpListsEveryOption) { testing_support::CheckHelpListsEveryOption(ZenfroCommandLine()); }

}  // namespace
