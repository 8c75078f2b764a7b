#pragma once
// Pelorin's command line: --help, --version, the simulated camera's options
// and one file name, which is accepted and opens nothing.

#include "Version.h"
#include "platform/qt/ProgramCommandLine.h"

inline platform::ProgramCommandLineSpec PelorinCommandLine() {
  return {QStringLiteral("pelorin"), QStringLiteral("Pelorin"), QStringLiteral(PELORIN_VERSION_TEXT),
          QStringLiteral("controls a line-scanning camera back: prescans, scans and their settings."),
          platform::SimulatedCameraOptions(), /*acceptsFileName=*/true};
}
