#pragma once
// QVArray: an ordered list of untyped object pointers addressed by positions
// 1..count.  It never owns what it points to; the same pointer may be held
// more than once.  SettingsArray: a QVArray that owns the QVSetting records it
// holds and deletes them, last to first, when it is destroyed.
//
// The block grows by half its size (at least 8 pointers) when it is full, so
// appending is amortised constant time: a settings file of tens of thousands
// of records loads in linear time.  Removing moves the tail down in place and
// never allocates; the block goes when the list becomes empty.  A failed
// allocation throws std::bad_alloc and leaves the list unchanged.  Positions
// outside the documented ranges are refused (GetAt returns false, the
// changing operations do nothing), so a wrong position never reads or writes
// outside the block.

#include <cstdint>
#include <memory>

class QVSetting;

class QVArray {
 public:
  QVArray() { Init(); }
  QVArray(const QVArray&) = delete;
  QVArray& operator=(const QVArray&) = delete;
  ~QVArray() = default;

  // Makes the list empty without touching the objects pointed to.
  void Init();

  uint32_t GetCount() const { return count_; }
  // Pointers the block holds room for (count included).
  uint32_t GetCapacity() const { return capacity_; }

  void Append(void* item);
  // False for position 0 or above the count (out is left untouched).
  bool GetAt(uint32_t position, void*& out) const;
  template <typename T>
  bool GetAt(uint32_t position, T*& out) const {
    void* p = nullptr;
    if (!GetAt(position, p)) return false;
    out = static_cast<T*>(p);
    return true;
  }
  // Removes `number` pointers starting at `start` (1-based); the run must lie
  // within 1..count, otherwise nothing changes.
  void RemoveAt(uint32_t number, uint32_t start);
  // The item takes `position` (1..count + 1); later pointers move up by one.
  void InsertAt(uint32_t position, void* item);
  // First position holding `item` (compared as pointers), 0 when not held.
  uint32_t IndexOf(const void* item) const;
  void RemoveAll();
  // Removes the first occurrence of `item`; false when it is not held.
  bool Remove(const void* item);

 private:
  std::unique_ptr<void*[]> block_;  // absent while empty
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

class SettingsArray : public QVArray {
 public:
  SettingsArray() = default;
  virtual ~SettingsArray();

  bool OwnsElements() const { return ownsElements_; }

 private:
  bool ownsElements_ = true;
};
