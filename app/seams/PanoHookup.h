#pragma once
// The turntable in the program: its host (view, controls, status bar) and the
// stage worker.  The worker runs, one after the other in the order handed
// over, the stage moves the GUI thread asks for (an Object step between the
// images of a series, the first steps of a From range, the Pano page's
// buttons), each between disabling and enabling all controls, and the
// controller's own stage exchanges (PanoHost::RunStageExchange: the profile,
// the counter alignment, the motor choice), which leave the controls as they
// are.  None of them runs on the GUI thread.  Each is a command the user
// gave: its exchanges wait out another thread's hold of the camera lock
// (CameraLockPatience).

#include <functional>

class PanoHost;
PanoHost& AppPanoHost();

// Hands work to the stage worker (controls off around it), after the stage
// work handed over before it; then, on the GUI thread, then(ok).  Refused
// (false, nothing handed over) while another move waits or runs.
bool RunStageWork(std::function<bool()> work, std::function<void(bool ok)> then);
// True from the hand-over of stage work (a move or an exchange) until the GUI
// thread has had its answer.
bool IsStageWorkRunning();
// GUI thread: returns once the stage work handed over has been done and
// answered, running meanwhile only the calls handed to the GUI thread (the
// tests' start: the turntable's set-up has been sent).
void FinishStageWork();
// Shutdown (GUI thread): the work not yet started and the answers not yet
// given are dropped; the worker is joined.
void StopStageWork();

class QVCameraSetting;
// The preferences record's panorama values given to the controller / taken
// back from it (nothing without a controller).  Applying also sets or clears
// the application's pano flag (the Panorama command) and, for a controller
// without an insert, clears the record's panorama switch, modes and
// automatic saving.
void ApplyPanoPreferences(QVCameraSetting& prefs);
void GatherPanoPreferences(QVCameraSetting& prefs);
