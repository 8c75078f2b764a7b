#pragma once
// The live objects behind the preferences record: what ApplyToSystem pushes
// into and GatherFromSystem pulls from (capture channel, exposure, naming,
// view overlays and guides, curve option, turntable, panel position, time
// lapse).  GUI thread only.

#include <memory>

#include "imaging/QVCameraSetting.h"

// The application's implementation (installed by InstallSeams).
CameraSettingSystem& AppCameraSettingSystem();

// A record at its start values for the connected camera: the save folders at
// the user's pictures folder (the home folder when there is none) and, with
// the panoramic camera, its stage and panorama mode on.
std::unique_ptr<QVCameraSetting> NewCameraSetting();
