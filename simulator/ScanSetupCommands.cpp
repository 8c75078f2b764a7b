// Scan set-up commands of the simulated insert.  The routing commands build
// CameraState::toneRouting (a "CFR00" starts it afresh; every routing command
// is appended, blank-separated), so each uploaded table records the routing it
// was sent under.  Header records are checked against their fixed layout and
// checksum and kept; a bad one is answered with an error and its problem kept.

#include <cctype>

#include "simulator/Commands.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/ScanRecording.h"

namespace sim {
namespace {

// Layouts of the 131 characters before the checksum: '#' an upper-case
// hexadecimal digit, 'D' / 'P' the prescan and panorama flags ('0' or the
// letter), '*' any byte, anything else itself.
const char kH00[] =
    "H000000 DP00 0000  #### #### ####  #### #### ####  #### #### ####  #### #### ####  "
    "#### 0002 0000  #### #### ####  #### #### ####  ";
const char kH01[] =
    "H01#### #### ####  #### #### #### "
    " 0000 0000 0000  0000 0000 0000  "
    "****************************************************************";

static_assert(sizeof(kH00) == 132 && sizeof(kH01) == 132, "131 characters before the checksum");

std::string CheckLayout(const std::string& text, const char* layout) {
  for (size_t i = 0; i < 131; ++i) {
    const char want = layout[i];
    const char got = text[i];
    bool ok;
    switch (want) {
      case '#': ok = IsUpperHex(got); break;
      case 'D': ok = got == '0' || got == 'D'; break;
      case 'P': ok = got == '0' || got == 'P'; break;
      case '*': ok = true; break;
      default: ok = got == want; break;
    }
    if (!ok) return "character " + std::to_string(i) + " breaks the layout";
  }
  return {};
}

// Why a record (without CR) is not acceptable; empty when it is.
std::string CheckRecord(const std::string& text, int index) {
  if (text.size() != 133) return "length " + std::to_string(text.size()) + " instead of 133";
  unsigned sum = 0;
  for (size_t i = 0; i < 131; ++i) sum += static_cast<unsigned char>(text[i]);
  char expected[3];
  std::snprintf(expected, sizeof expected, "%2.2X", sum & 0xFF);
  if (text.compare(131, 2, expected) != 0) return "checksum " + text.substr(131) + " instead of " + expected;
  switch (index) {
    case 0: return CheckLayout(text, kH00);
    case 1: return CheckLayout(text, kH01);
    default: return {};
  }
}

bool IsRoutingCommand(const std::string& text) {
  if (text == "CLD") return true;
  return (text.compare(0, 3, "CFR") == 0 || text.compare(0, 3, "CLL") == 0) && UpperHexArgument(text, 3, 2);
}

}  // namespace

void RegisterScanSetupCommands(SimulatedInsert& insert) {
  auto routing = [](const std::string& text, CommandContext& ctx) -> Reply {
    if (!IsRoutingCommand(text)) return std::string(kUnknownCommandReply);
    if (text == "CFR00") ctx.state.toneRouting.clear();
    if (!ctx.state.toneRouting.empty()) ctx.state.toneRouting += ' ';
    ctx.state.toneRouting += text;
    return std::string("#OK");
  };
  insert.RegisterCommand("CFR", routing);
  insert.RegisterCommand("CLL", routing);
  insert.RegisterCommand("CLD", routing);

  for (int index = 0; index < 4; ++index) {
    const std::string prefix = "H0" + std::to_string(index);
    insert.RegisterCommand(prefix, [index](const std::string& text, CommandContext& ctx) -> Reply {
      const std::string problem = CheckRecord(text, index);
      if (!problem.empty()) {
        ctx.state.headerProblem = "H0" + std::to_string(index) + ": " + problem;
        return std::string(kUnknownCommandReply);
      }
      if (index == 0) {
        ctx.state.headerRecords = {};
        ctx.state.exposureLineTime = -1;
        ctx.state.startCommands.clear();
      }
      ctx.state.headerRecords[index] = text;
      return std::string("#OK");
    });
  }

  insert.RegisterCommand("EE", [](const std::string& text, CommandContext& ctx) -> Reply {
    const auto lineTime = UpperHexArgument(text, 2, 4);
    if (!lineTime) return std::string(kUnknownCommandReply);
    ctx.state.exposureLineTime = static_cast<int>(*lineTime);
    return std::string("#OK");
  });

  for (const char* command : {"CLB", "CLP", "CLT"}) {
    insert.RegisterCommand(command, [command](const std::string& text, CommandContext& ctx) -> Reply {
      if (text != command) return std::string(kUnknownCommandReply);
      ctx.state.startCommands.push_back(text);
      if (text == "CLT") {
        StartScanRecording(ctx);  // a scan goes to the disk (ScanRecording.h)
        StartPrescanStream(ctx);  // a prescan streams its lines (PrescanStreaming.h)
        return NoReply;           // the trigger is not answered
      }
      return std::string("#OK");
    });
  }
}

}  // namespace sim
