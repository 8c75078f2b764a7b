#pragma once
// The firmware images built into the program, as Qt resources under
// ":/firmware/", looked up by their type names without regard to case.

#include <optional>
#include <string>

namespace zenfro {

struct FirmwareVersionEntry {
  const char* text;     // combo entry
  const char* dspName;  // resource name of the DSP image
  const char* cpuName;  // resource name of the CPU image
};

// The two versions, in combo order; entry 1 is selected at start.
inline constexpr FirmwareVersionEntry kFirmwareVersions[] = {
    {"Ver 5.04", "d504", "s504"},
    {"Ver 5.05", "d505", "s505"},
};
inline constexpr int kInitialVersionEntry = 1;

// The bytes of the named image, or nothing when the program carries none.
std::optional<std::string> LoadFirmwareImage(const std::string& name);

// Makes the program's resources (icon, images) available; called once before
// the first look-up.
void InitZenfroResources();

}  // namespace zenfro
