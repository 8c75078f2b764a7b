#pragma once
// What the histogram pane's preset combo needs from the application: the
// histogram settings list, its current index, and the adding (with the name
// prompt), selecting and deleting of its records.  Installed by the
// application at start-up (app/seams/Seams.cpp); without it the combo holds only
// its three command entries and they do nothing.  GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Seam.h"
#include "view/core/ToneZones.h"

class HistogramPresetHost {
 public:
  virtual ~HistogramPresetHost() = default;
  // The names of the histogram settings, in list order.
  virtual std::vector<std::string> PresetNames() = 0;
  // The current histogram setting (1-based; 0 for none).
  virtual int32_t CurrentPreset() = 0;
  // The setting at a 1-based index, or null; the list keeps it.
  virtual HistogramSetting* Preset(int32_t index) = 0;
  // Makes a setting current and applies it; false when there is none.
  virtual bool SelectPreset(int32_t index) = 0;
  // Asks the new setting's name and appends it to the list, which takes it:
  // the new setting's index, or 0 when the prompt was cancelled (the record
  // is gone then).
  virtual int32_t AddNamedPreset(std::unique_ptr<HistogramSetting> record) = 0;
  // Removes and deletes the setting at the index, unless it is the list's
  // only one or may not be changed; the current index steps back by one (to
  // at least 1).  True when it was removed.
  virtual bool DeletePreset(int32_t index) = 0;
};

platform::Seam<HistogramPresetHost>& HistogramPresetHostSeam();
