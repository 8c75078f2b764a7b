/*
 * Keeps pointers in one contiguous block whose index is the position less one. Append goes through
 * InsertAt, and Remove and RemoveAll go through RemoveAt, so the range checks and the shifting
 * live in those two.
 */
#include "imaging/QVArray.h"

#include <algorithm>
#include <limits>
#include <new>

#include "imaging/QVSetting.h"

void QVArray::Init() {
  block_.reset();
  count_ = 0;
  capacity_ = 0;
}

void QVArray::Append(void* item) { InsertAt(count_ + 1, item); }

bool QVArray::GetAt(uint32_t position, void*& out) const {
  if (position == 0 || position > count_) return false;
  out = block_[position - 1];
  return true;
}

void QVArray::RemoveAt(uint32_t number, uint32_t start) {
  // Subtracting avoids an overflow in start + number. With 5 held, a run of 3 from position 4 is
  // refused, since only 2 remain.
  if (number == 0 || start == 0 || start > count_ || number > count_ - (start - 1)) return;
  std::copy(block_.get() + (start - 1) + number, block_.get() + count_, block_.get() + (start - 1));
  count_ -= number;
  if (count_ == 0) Init();
}

void QVArray::InsertAt(uint32_t position, void* item) {
  if (position == 0 || position > count_ + 1) return;
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  if (count_ == kMax) throw std::bad_alloc();
  if (count_ == capacity_) {
    // Full blocks grow 8, 12, 18, 27; the test stops the sum from wrapping.
    const uint32_t grown = capacity_ > kMax - capacity_ / 2 ? kMax : capacity_ + capacity_ / 2;
    const uint32_t capacity = std::max<uint32_t>(grown, 8);
    std::unique_ptr<void*[]> fresh(new void*[capacity]);  // throws before anything changed
    std::copy(block_.get(), block_.get() + count_, fresh.get());
    block_ = std::move(fresh);
    capacity_ = capacity;
  }
  // Copies from the end because the ranges overlap.
  std::copy_backward(block_.get() + (position - 1), block_.get() + count_, block_.get() + count_ + 1);
  block_[position - 1] = item;
  ++count_;
}

uint32_t QVArray::IndexOf(const void* item) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (block_[i] == item) return i + 1;
  }
  return 0;
}

void QVArray::RemoveAll() { RemoveAt(count_, 1); }

bool QVArray::Remove(const void* item) {
  const uint32_t position = IndexOf(item);
  if (position == 0) return false;
  RemoveAt(1, position);
  return true;
}

SettingsArray::~SettingsArray() {
  if (!ownsElements_) return;
  // A record must be held only once here, as every position is deleted. Counting stops at 0, so
  // the unsigned position never wraps.
  for (uint32_t position = GetCount(); position >= 1; --position) {
    QVSetting* record = nullptr;
    if (GetAt(position, record)) delete record;
  }
}
