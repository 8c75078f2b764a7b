#pragma once
// Helpers shared by the firmware loader's tests: the embedded images and the
// simulated insert's request log, read as the loader's conversation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware-loader/FirmwareImage.h"
#include "firmware-loader/FirmwareResources.h"
#include "simulator/SimulatedInsert.h"

namespace zenfro::test {

struct Images {
  std::string dsp, cpu;
  ImageCheck dspLines, cpuLines;
};

inline Images LoadImages(const FirmwareVersionEntry& v) {
  Images im;
  im.dsp = LoadFirmwareImage(v.dspName).value_or("");
  im.cpu = LoadFirmwareImage(v.cpuName).value_or("");
  im.dspLines = CheckImage(ImageKind::Dsp, im.dsp);
  im.cpuLines = CheckImage(ImageKind::Cpu, im.cpu);
  EXPECT_TRUE(im.dspLines.ok && im.cpuLines.ok) << v.text;
  return im;
}

// The texts of the send-text requests that reached the camera, in order.
inline std::vector<std::string> Commands(sim::SimulatedInsert& insert) { return insert.CommandsReceived(); }

inline bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

inline std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace zenfro::test
