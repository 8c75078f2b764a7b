#include "simulator/PrescanStreaming.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "simulator/MotorCommands.h"
#include "simulator/StatusCommands.h"

namespace sim {

namespace {

constexpr uint32_t kNoTimeoutGivenMs = 60000;  // a read without a time-out gives up after this

// The plan of the capture that started at run.startMs: planned from the state
// as it is now (the header and the tables do not change while the capture
// runs), with the carriage where it stood at the start.
std::optional<CapturePlan> PlanRun(const CameraState& s, Transport transport) {
  return PlanCapture(s, transport, MotorPositionAt(s, kMotorCarriage, s.capture.startMs));
}

struct StreamCursor {
  std::mutex mu;
  bool haveCapture = false;
  uint64_t captureStart = 0;
  uint64_t offset = 0;          // the stream's next byte
  std::optional<CapturePlan> plan;
  uint64_t patternOffset = 0;   // the default pattern, before any capture
};

}  // namespace

void StartPrescanStream(CommandContext& ctx) {
  CameraState& s = ctx.state;
  const auto plan = PlanCapture(s, ctx.transport, MotorPositionAt(s, kMotorCarriage, ctx.nowMs));
  if (!plan || !plan->prescan) return;
  const uint64_t start = ctx.nowMs + kPrescanStartDelayMs;
  const int lines = plan->StreamLines();
  StartCaptureRun(s, start, static_cast<uint32_t>(lines), plan->MsPerLine());
  const auto duration = static_cast<uint64_t>(std::ceil(lines * plan->MsPerLine()));
  ctx.ScheduleFinalReply("#OK", start + duration + kPrescanFinalReplyMs);
}

std::optional<CapturePlan> CurrentCapturePlan(SimulatedInsert& insert) {
  std::optional<CapturePlan> plan;
  const Transport transport = insert.CurrentTransport();
  insert.WithState([&](CameraState& s) {
    if (s.capture.lines > 0) plan = PlanRun(s, transport);
    return false;
  });
  return plan;
}

void InstallPrescanStreaming(SimulatedInsert& insert, PrescanContent content) {
  auto cursor = std::make_shared<StreamCursor>();
  insert.SetScanDataSource([cursor, content](BulkContext& ctx, uint8_t* out, size_t length) -> BulkResult {
    CaptureRun run;
    std::optional<CapturePlan> fresh;
    bool started = false;
    {
      std::lock_guard lk(cursor->mu);
      ctx.WithState([&](CameraState& s) {
        run = s.capture;
        started = run.lines > 0;
        if (started && (!cursor->haveCapture || cursor->captureStart != run.startMs)) fresh = PlanRun(s, ctx.transport);
      });
      if (!started) {
        for (size_t i = 0; i < length; ++i) out[i] = PatternByte(cursor->patternOffset + i);
        cursor->patternOffset += length;
        return BulkResult{platform::ChannelStatus::Ok, length};
      }
      if (!cursor->haveCapture || cursor->captureStart != run.startMs) {
        cursor->haveCapture = true;
        cursor->captureStart = run.startMs;
        cursor->offset = 0;
        cursor->plan = fresh;
      }
    }
    std::optional<CapturePlan> plan;
    uint64_t offset;
    {
      std::lock_guard lk(cursor->mu);
      plan = cursor->plan;
      offset = cursor->offset;
    }
    const uint32_t limit = ctx.timeoutMs ? ctx.timeoutMs : kNoTimeoutGivenMs;
    auto timeOut = [&]() {
      ctx.clock.SleepMs(limit);
      return BulkResult{platform::ChannelStatus::Timeout, 0};
    };
    if (!plan) return timeOut();  // the header records describe nothing the sensor can stream

    // The last stream line this read needs (bytes past the stream are the
    // padding of its last block, there once the capture has ended).
    const uint64_t lineBytes = plan->LineBytes();
    const uint64_t lastByte = offset + (length ? length - 1 : 0);
    const uint64_t streamLines = static_cast<uint64_t>(plan->StreamLines());
    const uint64_t needed = std::min<uint64_t>(lastByte / std::max<uint64_t>(lineBytes, 1) + 1, streamLines);
    // Wait on the clock until the capture has recorded them; an abort (or
    // another capture) means they never come.
    const uint64_t deadline = ctx.clock.NowMs() + limit;
    for (;;) {
      bool same = true, running = false;
      uint64_t have = 0;
      const uint64_t now = ctx.clock.NowMs();
      ctx.WithState([&](CameraState& s) {
        same = s.capture.startMs == run.startMs && s.capture.lines == run.lines;
        running = s.capture.running;
        have = LinesCapturedAt(s, now);
      });
      if (same && have >= needed) break;
      if (!same || !running || now >= deadline) {
        if (now < deadline) ctx.clock.SleepMs(static_cast<uint32_t>(deadline - now));
        return BulkResult{platform::ChannelStatus::Timeout, 0};
      }
      const auto readyAt = run.startMs + static_cast<uint64_t>(std::ceil(static_cast<double>(needed) * run.msPerLine));
      const uint64_t wake = std::min(std::max(readyAt, now + 1), deadline);
      ctx.clock.SleepMs(static_cast<uint32_t>(wake - now));
    }
    if (content == PrescanContent::kScene) {
      FillStream(*plan, offset, out, length);
    } else {
      const uint64_t streamBytes = streamLines * lineBytes;  // zeros after it, as from the scene
      for (size_t i = 0; i < length; ++i) out[i] = offset + i < streamBytes ? PatternByte(offset + i) : 0;
    }
    {
      std::lock_guard lk(cursor->mu);
      if (cursor->captureStart == run.startMs) cursor->offset = offset + length;
    }
    return BulkResult{platform::ChannelStatus::Ok, length};
  });
}

}  // namespace sim
