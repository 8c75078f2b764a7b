#pragma once
// Connects the image view's scans to the rest of the program: the control
// dispatcher (controls off and on, the time read-outs), the main frame's
// notices (status text, next image of a series, operation finished), the
// capture's parameters from the models, the preferences and the
// application's after-capture step.  Called once at start-up, after the view
// and the dispatcher exist; DisconnectScan at shutdown, after the view's
// workers have stopped.

class QuorvelView;

void ConnectScan(QuorvelView& view);
void DisconnectScan(QuorvelView& view);
