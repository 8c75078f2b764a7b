#pragma once
// QVExposure: the exposure engine behind the control panel's Line Time and ISO
// arrows and the Color page.  One instance, gExposure.
//
// Gains and filters are held in stops; users see them in hundredths of optical
// density (1 stop = 30.103 units).  Line times are in units of 1/3000 s, as an
// index into one of three 24-entry tables (index 0 is the longest).
//
// All operations run on the user-interface thread; the capture workers read the
// line time, gains and filters through the getters while no command runs.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/ExposureSetting.h"

class SamplePointList;

class QVExposure {
 public:
  static constexpr double kUnitsPerStop = 30.103;
  static constexpr double kGainLimitUnits = 130.0;
  static constexpr double kFilterLimitUnits = 50.0;
  static constexpr double kGainLimit = kGainLimitUnits / kUnitsPerStop;      // 4.318506461150052
  static constexpr double kFilterLimit = kFilterLimitUnits / kUnitsPerStop;  // 1.6609640235192504
  static constexpr int kLineTimeCount = 24;

  enum Table : int32_t { kExactTable = 0, k60HzTable = 1, k50HzTable = 2 };
  enum Channel : int { kRed = 0, kGreen = 1, kBlue = 2 };

  QVExposure();
  virtual ~QVExposure();

  // Start-up: defaults, the 60Hz table, index 6, read-outs shown, reference
  // stored; makes the sample-point list (gSamplePoints) the first time.
  void Init();

  // --- line time ---
  void SelectExactTable();
  void Select60HzTable();
  void Select50HzTable();
  int32_t GetTableSelector() const { return tableSelector_; }
  void SetLineTimeIndex(int index);
  int16_t GetLineTimeIndex() const { return lineTimeIndex_; }
  void LongerLineTime();
  void ShorterLineTime();
  void LongestLineTime();
  void ShortestLineTime();
  int GetMaxLineTimeIndex() const;
  // The active table's value at the index; 1 outside 0..23.
  int GetLineTime() const;
  int GetEffectiveLineTime() const;
  int GetEffectivePrescanLineTime() const;
  std::string GetLineTimeLabel() const;
  // The value of the active table at an index (1 outside 0..23).
  int TableValue(int index) const;
  static const char* LineTimeLabel(int index);

  // --- gains, filters, ISO (arguments in units) ---
  bool SetRedGain(double units) { return SetGain(kRed, units); }
  bool SetGreenGain(double units) { return SetGain(kGreen, units); }
  bool SetBlueGain(double units) { return SetGain(kBlue, units); }
  bool SetRedFilter(double units) { return SetFilter(kRed, units); }
  bool SetGreenFilter(double units) { return SetFilter(kGreen, units); }
  bool SetBlueFilter(double units) { return SetFilter(kBlue, units); }
  bool SetGain(int channel, double units);
  bool SetFilter(int channel, double units);
  double GetRedGainUnits() const { return gain_[kRed] * kUnitsPerStop; }
  double GetGreenGainUnits() const { return gain_[kGreen] * kUnitsPerStop; }
  double GetBlueGainUnits() const { return gain_[kBlue] * kUnitsPerStop; }
  double GetRedFilterUnits() const { return filter_[kRed] * kUnitsPerStop; }
  double GetGreenFilterUnits() const { return filter_[kGreen] * kUnitsPerStop; }
  double GetBlueFilterUnits() const { return filter_[kBlue] * kUnitsPerStop; }
  double GetGainStops(int channel) const;
  double GetFilterStops(int channel) const;
  double GetEv() const { return ev_; }
  // The ISO step: 100 x 2^ev, half up (100 at the base ISO).
  uint16_t GetIsoStep() const;

  void ExposureUp();
  void ExposureDown();
  void SetMaxGain();
  void SetMinGain();
  void SetIncrement(double units);
  void UseThirdStopIncrement() { SetIncrement(10.0); }
  void UseTenthStopIncrement() { SetIncrement(3.0); }
  double GetIncrementUnits() const { return incrementUnits_; }
  double GetIncrementStops() const { return incrementStops_; }
  void SetAutoMode(bool locked);
  bool IsExposureLocked() const { return exposureLock_; }

  // --- read-outs ---
  void UpdateLineTime();
  void UpdateLineTimeArrows();
  void ShowReadouts();
  void Refresh();

  // --- time estimates ---
  double GetLineSeconds() const;
  int GetScanSeconds() const;
  int GetPrescanLineTime() const;
  float GetPrescanLineSeconds() const;
  int GetPrescanSeconds() const;

  // --- reference exposure, lock compensation, fast prescan ---
  // Copies the live exposure into the prescan exposure.
  void StoreReference();
  ExposureSetting CurrentExposure() const;
  const ExposureSetting& GetPrescanReference() const { return prescanExposure_; }
  void SetPrescanReference(const ExposureSetting& snapshot) { prescanExposure_ = snapshot; }
  // One line-time step (+1 shorter, -1 longer) with the gains changed to keep
  // the brightness; the new gains in units.  False when the step would leave a
  // channel outside 0..130 units or the index outside its range.
  bool CanStepLineTime(int direction, double& red, double& green, double& blue) const;
  // The first index whose value is at or below the prescan minimum.
  int GetFastPrescanIndexLimit() const;
  // The fast prescan: the shortest line time whose compensation keeps every
  // channel's total within 130 units; totals in units.
  void GetPrescanExposure(int& lineTime, double& red, double& green, double& blue) const;

  // --- colour balance and the preview (QVExposureBalance.cpp; GUI thread) ---
  // The view shows its normal (1) or its alternate (2) prescan image: the
  // prescan exposure is kept as the one of the image left and becomes the
  // one of the image shown.
  void SelectStoredSetting(int which);
  int GetStoredSelector() const { return storedSelector_; }
  const ExposureSetting& GetStoredExposure(int which) const {
    return which == 1 ? storedExposure1_ : storedExposure2_;
  }
  // Start-up: the preview follows the exposure from here on.
  void EnablePreview();
  bool IsPreviewEnabled() const { return previewEnabled_; }
  // The linear multipliers that show the live exposure on the prescan taken
  // with the prescan exposure (and the line-time ratio, stored too).
  void ComputePreviewMultipliers(double& red, double& green, double& blue);
  double GetPreviewMultiplier(int channel) const;
  double GetLineTimeRatio() const { return lineTimeRatio_; }
  // The multipliers to the display curve (the curve editor's) as one new
  // snapshot, then a new renderer pass and the neutral balance (while the
  // preview is enabled).
  void UpdatePreview();
  // The display curve's gains back to 1; the view is invalidated, and with
  // `redraw` rendered again.
  void ClearPreview(bool redraw);
  // A prescan starts / has been read (called on the GUI thread: the prescan
  // worker's calls are handed over by the application).
  void ClearNeutralAndRedraw();
  void EndNeutralMode();
  // The gain corrections that would make the valid sample points neutral.
  void ComputeNeutralBalance();
  double GetNeutralCorrection(int channel) const;  // stops
  bool IsNeutralApplied() const { return neutralApplied_; }
  void ShowAdjustment();
  // "Auto Balance", "Revert" and "Clear" of the Color page.
  void ApplyNeutral();
  void RevertToReference();
  void ResetFilters();
  // The view has cleared its sample points.
  void ClearNeutral();

  // --- exposure records (ExposureSetting.cpp) ---
  // A record of the live exposure.
  std::unique_ptr<ExposureSetting> CreateSetting() const;
  // The record's gains (held within 0..130 units) and filters (0 when
  // outside 0..130 units) become the live ones; ev follows from them.  A null
  // record is ignored.
  void ApplySetting(const ExposureSetting* record);

 private:
  void SelectTable(int32_t selector);
  void ShowGainReadouts() const;
  void ShowFilterReadouts() const;
  bool AnyChannelAbove(double delta) const;
  bool AnyChannelBelow(double delta) const;
  void ApplyLockedStep(int direction);
  // One line-time step: -1 longer, +1 shorter.
  void StepLineTime(int direction);

  int16_t lineTimeIndex_ = -1;
  const std::array<int16_t, kLineTimeCount>* table_;
  int32_t tableSelector_ = k60HzTable;
  double ev_ = 0.0;
  double incrementStops_ = 0.1;
  double incrementUnits_ = 3.0;
  double upperLimit_ = kGainLimit;
  double lowerLimit_ = 0.0;
  double gain_[3] = {1.0, 1.0, 1.0};
  double filter_[3] = {0.0, 0.0, 0.0};
  double neutralCorrection_[3] = {0.0, 0.0, 0.0};
  double previewMultiplier_[3] = {1.0, 1.0, 1.0};
  double lineTimeRatio_ = 1.0;
  // The exposure the prescan was taken with, and those of the view's two
  // prescan images.
  ExposureSetting prescanExposure_;
  ExposureSetting storedExposure1_;
  ExposureSetting storedExposure2_;
  int32_t storedSelector_ = 1;
  bool neutralApplied_ = false;
  bool previewEnabled_ = false;
  bool exposureLock_ = false;
  std::unique_ptr<SamplePointList> samplePoints_;
};

extern QVExposure* gExposure;
