#include "imaging/QVArray.h"

#include <algorithm>
#include <limits>
#include <new>

#include "imaging/QVSetting.h"

void QVArray::Init() {
  block_.reset();
  count_ = 0;
}

void QVArray::Append(void* item) { InsertAt(count_ + 1, item); }

bool QVArray::GetAt(uint32_t position, void*& out) const {
  if (position == 0 || position > count_) return false;
  out = block_[position - 1];
  return true;
}

void QVArray::RemoveAt(uint32_t number, uint32_t start) {
  if (number == 0 || start == 0 || start > count_ || number > count_ - (start - 1)) return;
  const uint32_t newCount = count_ - number;
  std::unique_ptr<void*[]> fresh;
  if (newCount > 0) {
    fresh.reset(new void*[newCount]);
    std::copy(block_.get(), block_.get() + (start - 1), fresh.get());
    std::copy(block_.get() + (start - 1) + number, block_.get() + count_, fresh.get() + (start - 1));
  }
  block_ = std::move(fresh);
  count_ = newCount;
}

void QVArray::InsertAt(uint32_t position, void* item) {
  if (position == 0 || position > count_ + 1) return;
  if (count_ == std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  std::unique_ptr<void*[]> fresh(new void*[count_ + 1]);
  std::copy(block_.get(), block_.get() + (position - 1), fresh.get());
  fresh[position - 1] = item;
  std::copy(block_.get() + (position - 1), block_.get() + count_, fresh.get() + position);
  block_ = std::move(fresh);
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
  for (uint32_t position = GetCount(); position >= 1; --position) {
    QVSetting* record = nullptr;
    if (GetAt(position, record)) delete record;
  }
}
