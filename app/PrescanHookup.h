#pragma once
// Connects the image view to the rest of the program.  The prescan: the
// control dispatcher (controls off and on, the remaining time, the time
// read-outs), the main frame's operation-finished notice, the capture's
// parameters taken from the models, and the Prescan button of the
// dispatcher.  The painter: the user's colour profile.  Called once at
// start-up, after the view and the dispatcher exist; DisconnectPrescan at
// shutdown, after the view's workers have stopped.

#include "camera/CaptureParameters.h"

class QuorvelView;

void ConnectPrescan(QuorvelView& view);
void DisconnectPrescan();

// The capture's parameters from the models as they stand (GUI thread): the
// curve editor's points and tables, the exposure, the size model, the
// prescan geometry, the view's "Super" switch and the file name text.
CaptureParameters GatherCaptureParameters();
