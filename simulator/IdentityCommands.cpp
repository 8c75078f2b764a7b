#include "simulator/Commands.h"

namespace sim {

void RegisterIdentityCommands(SimulatedInsert& insert) {
  // The queries take no argument: anything after the two letters is not a
  // command the camera knows.
  insert.RegisterCommand("MM", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "MM") return std::string(kUnknownCommandReply);
    return FormatText("MM%08u", static_cast<unsigned>(ctx.state.modelCode));
  });
  insert.RegisterCommand("MV", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "MV") return std::string(kUnknownCommandReply);
    return FormatText("MV%04X", static_cast<unsigned>(ctx.state.firmwareVersion));
  });
  insert.RegisterCommand("MN", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "MN") return std::string(kUnknownCommandReply);
    return FormatText("MN%04X", static_cast<unsigned>(ctx.state.cameraNumber));
  });
  insert.RegisterCommand("MT", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "MT") return std::string(kUnknownCommandReply);
    return FormatText("MT%04X", static_cast<unsigned>(ctx.state.motorReference));
  });
  // Motor selection: "CMX00" the sensor carriage, "CMX01" the turntable.
  insert.RegisterCommand("CMX", [](const std::string& text, CommandContext& ctx) -> Reply {
    int selection = -1;
    if (text == "CMX00") selection = 0;
    else if (text == "CMX01") selection = 1;
    if (selection < 0) return std::string("#E02");  // a value the camera does not know
    if (ctx.state.motorSelection != selection) {
      ctx.state.motorSelection = selection;
      ctx.state.status[2] = selection == 0 ? ctx.state.carriagePosition : ctx.state.stagePosition;
      ctx.MarkChanged();
    }
    return std::string("#OK");
  });
}

}  // namespace sim
