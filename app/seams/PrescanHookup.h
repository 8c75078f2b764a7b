#pragma once
// The capture's parameters as the program's settings give them, for the
// prescan and scan starts (ViewHost) and the camera layer's information text
// (CameraHost); both seams are installed by app/seams/Seams.cpp.

#include "camera/CaptureParameters.h"

// The capture's parameters from the models as they stand (GUI thread): the
// curve editor's points and tables, the exposure, the size model, the
// prescan geometry, the view's "Super" switch and the file name text.
CaptureParameters GatherCaptureParameters();
