#pragma once
// The application's side of the histogram pane's preset combo: the histogram
// settings list with its current index; New and Delete go through the
// control dispatcher's setting operations (its name prompt, its combo
// upkeep).  GUI thread.

#include "view/HistogramPresetHost.h"

// The host the application installs for the pane.
HistogramPresetHost& AppHistogramPresets();
