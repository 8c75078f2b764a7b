#pragma once
// The icons of the Color and Tone pages by number, drawn here; every other
// number is PanelIcon's (app/panel/CustomControls.h).
//
//   153 five or seven handles        211 / 212 / 213 edit modes lr, ud, all
//   163 / 164 the shift and scale captions (16 x 16 pictures)
//   237 / 238 positive / negative    239 / 240 the 16-bit curve option off / on
//   266, 268-277, 267 the meter list's slots 0, 1-10 and 11 (the slot colour)
//
// GUI thread.

#include <QIcon>

class QLabel;
class QPushButton;

QIcon PageIcon(int id);
// The sample-point slot that a meter icon shows (-1: not a meter icon), and
// back.
int MeterIconSlot(int id);
int MeterIconOfSlot(int slot);

// Puts icon `id` on a button or label and remembers its number in the
// property "iconId" (read by PanelIconId).
void SetPageIcon(QPushButton* button, int id);
void SetPageIcon(QLabel* label, int id);
