#include "view/QVHistogram.h"

#include "view/QuorvelView.h"

QVHistogram* gHistogram = nullptr;

std::unique_ptr<HistogramSetting> QVHistogram::CreateSettingFromSliders() const {
  auto record = std::make_unique<HistogramSetting>();
  FillSettingFromSliders(*record);
  return record;
}

void QVHistogram::ApplySetting(const HistogramSetting* record) {
  if (!record) return;
  zones_.ApplySetting(*record);
  if (view_) view_->RestartRendering();
}
