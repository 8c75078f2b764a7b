#include "simulator/Commands.h"

namespace sim {

void RegisterIdentityCommands(SimulatedInsert& insert) {
  // The queries take no argument: anything after the two letters is not a
  // command the camera knows.  Each answers its two letters and the value.
  // The model code goes as eight decimal digits, the others as four
  // hexadecimal ones.
  struct Query {
    const char* command;
    uint16_t CameraState::*value;
    bool decimal;
  };
  static constexpr Query kQueries[] = {
      {"MM", &CameraState::modelCode, true},
      {"MV", &CameraState::firmwareVersion, false},
      {"MN", &CameraState::cameraNumber, false},
      {"MT", &CameraState::motorReference, false},
  };
  for (const Query& q : kQueries) {
    insert.RegisterCommand(q.command, [q](const std::string& text, CommandContext& ctx) -> Reply {
      if (text != q.command) return std::string(kUnknownCommandReply);
      const auto value = static_cast<unsigned>(ctx.state.*q.value);
      return q.decimal ? FormatText("%s%08u", q.command, value) : FormatText("%s%04X", q.command, value);
    });
  }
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
