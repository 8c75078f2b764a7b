#pragma once
// QVSize: the scan-geometry model.  One instance, gSize.
//
// Its state comes in three linked forms that every command keeps consistent:
//   - the crop, as percentages of the full field in the current rotation;
//   - the output in pixels at the current resolution step s, with the crop
//     origin in the same pixels;
//   - the output size in the user's units, with a resolution in pixels per
//     unit.
// A step s scales full-resolution pixel counts by (N - s) / N; step 0 is the
// native size, negative steps enlarge, the prescan step P = N - 1 gives 1/N.
//
// Commands run on the user-interface thread.  The capture workers call the
// const queries while no command runs.

#include <cstdint>
#include <memory>

class SizeSetting;

class QVSize {
 public:
  // Unit codes (units per inch in parentheses).
  enum UnitCode : int {
    kPixels = 1,       // pixel sizes are handled apart
    kInches = 3,       // 1
    kMillimeters = 4,  // 25.4
    kCentimeters = 5,  // 2.54
    kMeters = 6,       // 0.0254
    kFeet = 7,         // 0.08333
    kFurlongs = 8,     // 1, the same as inches
  };
  // Insert directions.
  enum Rotation : int { kFromLeft = 1, kFromTop = 2, kFromRight = 3, kFromBottom = 4 };

  static constexpr int kMinimumOutputPixels = 40;
  static constexpr long kMaxScanLines = 65000;

  QVSize();
  virtual ~QVSize();
  QVSize(const QVSize&) = default;
  QVSize& operator=(const QVSize&) = default;

  // --- set-up ---
  void InitDefaults();
  void Recalculate();
  void Update();

  // --- commands ---
  void GrowCrop();
  void FullField();
  void ShrinkCrop();
  void SmallestCrop();
  void ResolutionUp();
  void MaximumResolution();
  void ResolutionDown();
  void MinimumResolution();
  void ToggleCropRatioLock();
  void ToggleFileSizeLock();
  void SetUnits(int code);
  void SetResolutionUnits(int code);
  // False (and nothing changes) for a resolution that is not a finite positive
  // number.
  bool SetResolution(double value);
  bool SetOutputWidth(double value);
  bool SetOutputHeight(double value);
  void SetInsertRotation(int code);
  void ShowSizeSummary() const;
  void SetCropPercent(double width, double height, double left, double top);
  void KeepPixelCountsOnce() { keepPixelCountsOnce_ = true; }
  void SetCropPrescan(bool on);

  // --- queries of the fields ---
  bool IsCropPrescan() const { return cropPrescan_; }
  bool IsCropRatioLocked() const { return cropRatioLocked_; }
  bool IsFileSizeLocked() const { return fileSizeLocked_; }
  int16_t GetResNumber() const { return resNumber_; }
  double GetResolutionPercent() const { return resolutionPercent_; }
  int GetInsertRotation() const { return insertRotation_; }
  int GetUnits() const { return units_; }
  int GetResUnits() const { return resUnits_; }
  double GetResolution() const { return resolution_; }
  double GetOutputWidth() const { return outputWidth_; }
  double GetOutputHeight() const { return outputHeight_; }
  double GetCropLeft() const { return cropLeft_; }
  double GetCropTop() const { return cropTop_; }
  double GetCropWidth() const { return cropWidth_; }
  double GetCropHeight() const { return cropHeight_; }
  double GetPixelWidth() const { return pixelWidth_; }
  double GetPixelHeight() const { return pixelHeight_; }
  double GetOriginX() const { return originX_; }
  double GetOriginY() const { return originY_; }

  // --- derived sizes ---
  long GetFullFieldWidth() const;
  long GetFullFieldHeight() const;
  long GetFieldWidthAtStep() const;
  long GetFieldHeightAtStep() const;
  long GetMaxOutputWidth() const;
  long GetMaxOutputHeight() const;
  static int GetMinimumOutputPixels() { return kMinimumOutputPixels; }
  double PixelsPerUnit() const;
  double MinimumCropWidthPercent() const;
  double MinimumCropHeightPercent() const;

  // --- the scan geometry in the camera's frame (across the sensor, along the scan) ---
  long OutputPixelsAcross() const;
  long OutputLines() const;
  long CropOriginPixelsX() const;
  long CropOriginPixelsY() const;
  // The four queries above at the prescan step and at step 0.  They work on a
  // copy and leave the model untouched.
  void GetCropAtPrescanStep(long& across, long& lines, long& originAcross, long& originAlong) const;
  void GetCropAtFullResolution(long& across, long& lines, long& originAcross, long& originAlong) const;

  // --- units ---
  int GetTIFFResolutionUnit() const;
  double GetTIFFResolution() const;
  double GetResolutionPerInch() const;
  static bool UnitHasFixedScale(int code);
  static double UnitsPerInch(int code);
  static double ConvertUnits(int from, double value, int to);
  // A resolution (pixels per resUnitsCode) whose densities in every unit and
  // the sizes they give stay finite and non-zero.
  static bool IsUsableResolution(double value, int resUnitsCode);

  // --- prescan window (in prescan pixels) ---
  float PrescanToScanScale() const;
  void PrescanWindowSize(int& width, int& height) const;
  void PrescanWindowOrigin(int& x, int& y) const;
  void SetPrescanWindowOrigin(int x, int y);
  void PrescanWindowRect(int& left, int& top, int& right, int& bottom) const;
  void ClampPrescanWindow();
  long PrescanWindowOriginScanX() const;
  long PrescanWindowOriginScanY() const;

  // --- building blocks (also used by the size setting record) ---
  void RecomputePixels();
  void ComputeOutputSize();
  void CropFromPixels();
  void ClampCropPercent();
  void ClampPixels();
  void ComputeResolutionPercent();
  void ApplyResolutionStep();
  void ShowSizeAndRefresh();
  void RefreshReadouts();
  void UpdateArrows();

  // --- size records (SizeSetting.cpp) ---
  // A record of the model as it stands.
  std::unique_ptr<SizeSetting> CreateSetting() const;
  // Direction, resolution, units, step, output size and crop offsets of the
  // record through the entry operations (which reduce what the camera cannot
  // hold), then its locks; the record is rewritten with the result.  A null
  // record is ignored.
  void ApplySetting(SizeSetting* record);

 private:
  // ResolutionUp (finer) / ResolutionDown: moves to `step` (already within range).
  void StepResolution(int16_t step, bool finer);
  void GetCropAtStep(int step, long& across, long& lines, long& originAcross, long& originAlong) const;
  bool SetOutputExtent(bool horizontal, double value);
  void ClampStep();

  int units_ = kPixels;
  double cropLeft_ = 0.0;
  double cropTop_ = 0.0;
  double cropWidth_ = 100.0;
  double cropHeight_ = 100.0;
  double originX_ = 0.0;
  double originY_ = 0.0;
  double pixelWidth_ = 0.0;
  double pixelHeight_ = 0.0;
  int16_t resNumber_ = 0;
  double resolutionPercent_ = 100.0;
  double outputWidth_ = 0.0;
  double outputHeight_ = 0.0;
  double resolution_ = 300.0;
  int resUnits_ = kInches;
  int insertRotation_ = kFromLeft;
  bool cropRatioLocked_ = false;
  bool fileSizeLocked_ = false;
  bool cropPrescan_ = false;
  bool keepPixelCountsOnce_ = false;
  int prescanWindowX_ = 0;
  int prescanWindowY_ = 0;
  int prescanCentreX_ = 0;
  int prescanCentreY_ = 0;
};

extern QVSize* gSize;
