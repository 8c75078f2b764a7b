#pragma once
// Zenfro's command line: --help, --version (the loader's own version) and the
// simulated camera's options.

#include "platform/qt/ProgramCommandLine.h"

inline platform::ProgramCommandLineSpec ZenfroCommandLine() {
  platform::ProgramCommandLineSpec spec;
  spec.programName = QStringLiteral("zenfro");
  spec.displayName = QStringLiteral("Zenfro");
  spec.version = QStringLiteral(ZENFRO_VERSION_TEXT);
  spec.description = QStringLiteral("loads new firmware into the camera insert over USB.");
  spec.options = platform::SimulatedCameraOptions();
  return spec;
}
