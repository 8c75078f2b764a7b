#pragma once
// Zenfro's command line: --help, --version (the loader's own version) and the
// simulated camera's options; no file names.

#include "platform/qt/ProgramCommandLine.h"

inline platform::ProgramCommandLineSpec ZenfroCommandLine() {
  return {QStringLiteral("zenfro"), QStringLiteral("Zenfro"), QStringLiteral(ZENFRO_VERSION_TEXT),
          QStringLiteral("loads new firmware into the camera insert over USB."), platform::SimulatedCameraOptions(),
          /*acceptsFileName=*/false};
}
