#pragma once
// Pelorin's command line: --help, --version, the simulated camera's options
// and one file name, which is accepted and opens nothing.

#include "Version.h"
#include "platform/qt/ProgramCommandLine.h"

inline platform::ProgramCommandLineSpec PelorinCommandLine() {
  platform::ProgramCommandLineSpec spec;
  spec.programName = QStringLiteral("pelorin");
  spec.displayName = QStringLiteral("Pelorin");
  spec.version = QStringLiteral(PELORIN_VERSION_TEXT);
  spec.description = QStringLiteral("controls a line-scanning camera back: prescans, scans and their settings.");
  spec.options = platform::SimulatedCameraOptions();
  spec.acceptsFileName = true;
  return spec;
}
