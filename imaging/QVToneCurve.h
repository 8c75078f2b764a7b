#pragma once
// Tone curves.  A QVToneCurve turns the camera's linear samples into output
// values: from five or seven control points it builds a 256-position curve on
// a logarithmic input axis (25 positions per stop, position 255 at 0.9 of the
// top input level) by cubic Hermite interpolation, and from that curve an
// output table that maps every linear input level 0..2^bits - 1 directly to
// an output byte or 16-bit word.
//
// The output table is published as an immutable snapshot: a rebuild makes a
// new table and swaps it in whole, so readers on other threads keep the
// table they fetched until they drop it and never see one being rebuilt.
//
// ColorCorrectingToneCurve adds one linear gain per colour channel (the
// preview multipliers) and the per-channel maps through which every displayed
// pixel passes.  Hot loops fetch a ColorMaps snapshot once (Maps()) and map
// through it: each 8-bit map is a single load from a contiguous 64 KB table,
// with the gain already folded in when gains are active; so is the high byte
// of each 16-bit map.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct CurvePoint {
  int16_t x = 0;  // curve position 0..255
  int16_t y = 0;  // output value 0..255
};

// One published immutable snapshot: readers copy the pointer under a short
// lock (once per band, never per pixel); a writer swaps in a whole new one.
template <typename T>
class SnapshotSlot {
 public:
  std::shared_ptr<const T> Load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void Store(std::shared_ptr<const T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.swap(value);
  }  // the old snapshot is released outside the lock, by `value`'s destructor

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

// ln 2, computed once during static initialisation, before any curve is built.
extern const double kToneLn2;

inline constexpr int kCurvePositions = 256;
inline constexpr int kMaxCurvePoints = 7;
inline constexpr size_t kToneTableEntries = 65536;

// One built output table.  `word` holds the entries (0..255 for byte output,
// 0..65535 for 16-bit output); `byte` holds the same entries as bytes for byte
// output and is all zero for 16-bit output.  Entries at and above 2^bits are 0.
struct ToneTable {
  int16_t inputBits = 14;
  bool sixteenBitOutput = false;
  bool negative = false;
  int32_t topLevel = 0;
  int32_t shoulderLevel = 0;
  std::array<uint16_t, kToneTableEntries> word{};
  std::array<uint8_t, kToneTableEntries> byte{};
};

class QVToneCurve {
 public:
  // Default points, 14 input bits, byte output; the curve and the table are
  // built here, so both are always defined.
  QVToneCurve();
  QVToneCurve(const QVToneCurve&) = delete;
  QVToneCurve& operator=(const QVToneCurve&) = delete;
  virtual ~QVToneCurve();

  // Copies `count` points (5 or 7, positions strictly increasing within
  // 0..255) and builds the curve.  Anything else is refused (false) and
  // nothing changes.
  bool SetPoints(const CurvePoint* points, int count);
  // Input bit depth 13..16 for the next BuildLut; other values are refused.
  bool SetInputBits(int bits);
  int16_t GetInputBits() const { return inputBits_; }

  // Builds the 256-entry curve from the points.  Refused (false, curve kept)
  // when the points are not strictly increasing within 0..255.
  bool BuildCurve();
  // Builds and publishes the output table from the curve, the input bits and
  // the two flags.
  void BuildLut();

  // Five points to seven (two points inserted on the curve) and back.  Each
  // does nothing on a curve that already has the wanted count; expansion is
  // refused when the inserted points would not fall strictly between their
  // neighbours.
  bool ExpandToSevenPoints();
  bool ReduceToFivePoints();

  int16_t GetPointCount() const { return pointCount_; }
  const CurvePoint* GetPoints() const { return points_.data(); }
  // The points for in-place editing; BuildCurve afterwards.
  CurvePoint* EditPoints() { return points_.data(); }
  const std::array<double, kCurvePositions>& GetCurve() const { return curve_; }

  bool negative = false;          // invert the output table
  bool sixteenBitOutput = false;  // 16-bit table (the curve x 65535/255) instead of bytes

  // The published output table (never null).
  std::shared_ptr<const ToneTable> GetTable() const { return table_.Load(); }

  static constexpr int16_t kCurveTop = 255;
  static constexpr int16_t kStepsPerStop = 25;

  // Shoulder level trunc(0.9 x (2^bits - 1)) and the input level of a curve
  // position (fractional positions allowed): half-up(shoulder x 2^((p - 255) / 25)).
  static int32_t ShoulderLevel(int bits);
  static int32_t LevelOfPosition(double position, int bits);

 protected:
  // Called after every newly published table (on the building thread).
  virtual void TablePublished(const std::shared_ptr<const ToneTable>&) {}

 private:
  bool PointsValid(const CurvePoint* points, int count) const;

  int16_t pointCount_ = 7;
  std::array<CurvePoint, kMaxCurvePoints> points_{};
  std::array<double, kCurvePositions> curve_{};
  int16_t inputBits_ = 14;
  SnapshotSlot<ToneTable> table_;
};

// A snapshot of a colour-correcting curve's table and gains, for mapping
// pixels.  Immutable; safe to use from any thread while the curve changes.
class ColorMaps {
 public:
  enum Channel { kRed = 0, kGreen = 1, kBlue = 2 };

  // The 65536-byte table of one channel: the output byte for every 16-bit
  // sample, with the channel's gain applied when gains are active.
  const uint8_t* Lut8(int channel) const { return lut8_[channel]; }

  uint8_t MapRed8(uint16_t sample) const { return lut8_[kRed][sample]; }
  uint8_t MapGreen8(uint16_t sample) const { return lut8_[kGreen][sample]; }
  uint8_t MapBlue8(uint16_t sample) const { return lut8_[kBlue][sample]; }
  // The 65536-byte table of one channel for 16-bit display: the high byte of
  // the channel's 16-bit map (MapRed16 and so on) for every sample.
  const uint8_t* High8(int channel) const { return high8_[channel]; }

  uint16_t MapRed16(uint16_t sample) const { return active_ ? GainLevel(sample, gain_[kRed]) : sample; }
  uint16_t MapGreen16(uint16_t sample) const { return active_ ? GainLevel(sample, gain_[kGreen]) : sample; }
  uint16_t MapBlue16(uint16_t sample) const { return active_ ? GainLevel(sample, gain_[kBlue]) : sample; }
  // The byte entry at a 16-bit level, without gain.
  uint8_t MapLut8(uint16_t level) const { return table_->byte[level]; }

  bool GainsActive() const { return active_; }
  double Gain(int channel) const { return gain_[channel]; }
  // ((green + red + blue gain) / 3) x level + 0.5, truncated, whether or not
  // the gains are active; may exceed 65535.  Limited to the int32 range (NaN
  // gives 0).
  int32_t MeanGainLevel(uint16_t level) const;
  const ToneTable& Table() const { return *table_; }

  // sample x gain + 0.5, truncated and limited to 0..65535 (NaN gives 0).
  static uint16_t GainLevel(uint16_t sample, double gain) {
    const double level = sample * gain + 0.5;
    if (!(level > 0.0)) return 0;
    if (level >= 65535.0) return 65535;
    return static_cast<uint16_t>(level);
  }

 private:
  friend class ColorCorrectingToneCurve;
  std::shared_ptr<const ToneTable> table_;
  std::array<std::array<uint8_t, kToneTableEntries>, 3> gained_{};  // filled when active
  std::array<const uint8_t*, 3> lut8_{};
  std::array<std::array<uint8_t, kToneTableEntries>, 3> gainedHigh8_{};  // filled when active
  std::array<const uint8_t*, 3> high8_{};
  std::array<double, 3> gain_{1.0, 1.0, 1.0};
  bool active_ = false;
};

class ColorCorrectingToneCurve : public QVToneCurve {
 public:
  ColorCorrectingToneCurve();
  ~ColorCorrectingToneCurve() override;

  // Stores the three gains and activates them.
  void SetGains(double red, double green, double blue);
  // All gains 1.0, inactive.
  void ResetGains();

  // The current table and gains for mapping pixels (never null).  Fetch once
  // per band or row, not per pixel.
  std::shared_ptr<const ColorMaps> Maps() const { return maps_.Load(); }

  // Single-sample conveniences; each fetches the current snapshot.
  uint8_t MapRed8(uint16_t s) const { return Maps()->MapRed8(s); }
  uint8_t MapGreen8(uint16_t s) const { return Maps()->MapGreen8(s); }
  uint8_t MapBlue8(uint16_t s) const { return Maps()->MapBlue8(s); }
  uint16_t MapRed16(uint16_t s) const { return Maps()->MapRed16(s); }
  uint16_t MapGreen16(uint16_t s) const { return Maps()->MapGreen16(s); }
  uint16_t MapBlue16(uint16_t s) const { return Maps()->MapBlue16(s); }
  uint8_t MapLut8(uint16_t level) const { return Maps()->MapLut8(level); }

  // ColorMaps::MeanGainLevel of the current snapshot.
  int32_t MeanGainLevel(uint16_t level) const { return Maps()->MeanGainLevel(level); }

  double GetRedGain() const { return Maps()->Gain(ColorMaps::kRed); }
  double GetGreenGain() const { return Maps()->Gain(ColorMaps::kGreen); }
  double GetBlueGain() const { return Maps()->Gain(ColorMaps::kBlue); }
  bool GainsActive() const { return Maps()->GainsActive(); }

 protected:
  void TablePublished(const std::shared_ptr<const ToneTable>& table) override;

 private:
  void Publish(const std::shared_ptr<const ToneTable>& table, const std::array<double, 3>& gains, bool active);

  SnapshotSlot<ColorMaps> maps_;
};
