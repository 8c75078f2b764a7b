/*
 * Plays the camera's side of a command exchange from scripted replies. A send logs the command and
 * puts the matching reply into a single pending slot, polls count that reply down, and a read
 * hands it over and empties the slot. One mutex guards the script, the slot and the logs.
 */
#include "tests/support/FakeTransport.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

namespace testsupport {

void FakeTransport::Respond(const std::string& prefix, FakeReply reply) {
  std::lock_guard lk(mutex_);
  rules_[prefix] = std::move(reply);
}

void FakeTransport::RespondOnce(const std::string& prefix, FakeReply reply) {
  std::lock_guard lk(mutex_);
  once_[prefix].push_back(std::move(reply));
}

void FakeTransport::SetSendResult(uint16_t result) {
  std::lock_guard lk(mutex_);
  sendResult_ = result;
}

std::vector<std::string> FakeTransport::Commands() {
  std::lock_guard lk(mutex_);
  return commands_;
}

std::vector<uint64_t> FakeTransport::PollTimes() {
  std::lock_guard lk(mutex_);
  return pollTimes_;
}

std::vector<uint64_t> FakeTransport::SendTimes() {
  std::lock_guard lk(mutex_);
  return sendTimes_;
}

void FakeTransport::ClearLog() {
  std::lock_guard lk(mutex_);
  commands_.clear();
  pollTimes_.clear();
  sendTimes_.clear();
}

// The caller holds mutex_. One-shot replies win even over a longer rule: with a one-shot for "C"
// and a rule for "CS", "CS1" takes the one-shot.
std::optional<FakeReply> FakeTransport::FindReplyLocked(const std::string& command) {
  const std::string* best = nullptr;
  auto consider = [&](const std::string& prefix) {
    if (command.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() > best->size())) best = &prefix;
  };
  // Used-up queues stay in the map, so they are skipped here to let the rules answer again.
  for (auto& [prefix, queue] : once_)
    if (!queue.empty()) consider(prefix);
  if (best) {
    auto& queue = once_[*best];
    FakeReply reply = queue.front();
    queue.pop_front();
    return reply;
  }
  for (auto& [prefix, reply] : rules_) consider(prefix);
  if (best) return rules_[*best];
  return std::nullopt;
}

uint16_t FakeTransport::SendCommand(const uint8_t* text, uint16_t length) {
  std::lock_guard lk(mutex_);
  std::string command(reinterpret_cast<const char*>(text), length);
  commands_.push_back(command);
  sendTimes_.push_back(platform::GetClock().NowMs());
  // A refused send is logged but uses up no one-shot and leaves pending_ as it was.
  if (sendResult_ != 0) return sendResult_;
  if (!command.empty() && command.back() == '\r') command.pop_back();
  pending_ = FindReplyLocked(command);
  return 0;
}

bool FakeTransport::IsReplyReady() {
  std::lock_guard lk(mutex_);
  pollTimes_.push_back(platform::GetClock().NowMs());
  if (!pending_) return false;
  if (pending_->unplugOnPoll) {
    SetConnected(false);
    pending_.reset();
    return false;
  }
  // With pollsUntilReady = 3, three polls answer false and the fourth true.
  if (pending_->pollsUntilReady > 0) {
    --pending_->pollsUntilReady;
    return false;
  }
  return true;
}

uint16_t FakeTransport::ReadReply(uint8_t* buffer, uint16_t& length) {
  std::lock_guard lk(mutex_);
  // length carries the buffer's capacity in and the bytes copied out; a longer reply is cut and
  // its rest dropped.
  const size_t capacity = std::min<size_t>(length, kReplyBufferSize);
  std::memset(buffer, 0, capacity);
  if (!pending_) {
    length = 0;
    return 0;
  }
  const size_t n = std::min(capacity, pending_->bytes.size());
  std::memcpy(buffer, pending_->bytes.data(), n);
  length = static_cast<uint16_t>(n);
  const uint16_t result = pending_->readResult;
  pending_.reset();
  return result;
}

}  // namespace testsupport
