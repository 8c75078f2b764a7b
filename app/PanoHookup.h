#pragma once
// The turntable in the program: its host (view, controls, status bar) and a
// worker for the stage moves the GUI thread asks for (an Object step between
// the images of a series, the first steps of a From range).  Such a move runs
// between disabling and enabling all controls and never on the GUI thread.

#include <functional>

class PanoHost;
PanoHost& AppPanoHost();

// Runs work on the stage worker (controls off around it); then, on the GUI
// thread, then(ok).  A move already running makes this one refused (false).
bool RunStageWork(std::function<bool()> work, std::function<void(bool ok)> then);
// True while a stage move of the worker runs (on the GUI thread: also while
// the controller's stage exchanges wait to run).
bool IsStageWorkRunning();
// Joins the stage worker (shutdown, GUI thread).
void StopStageWork();

class QVCameraSetting;
// The preferences record's panorama values given to the controller / taken
// back from it (nothing without a controller).
void ApplyPanoPreferences(const QVCameraSetting& prefs);
void GatherPanoPreferences(QVCameraSetting& prefs);
