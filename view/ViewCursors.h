#pragma once
// The image view's cursors: the crop tool's five are the window system's
// sizing cursors; the others are drawn once, on first use, as 32 x 32
// black-on-white pictures.

#include <QCursor>

#include "view/core/ViewTools.h"

// The shape for a cursor the tools chose; null for kUnchanged and
// kFrameworkDefault, which set no shape of their own.
const QCursor* ViewCursorShape(ViewCursor cursor);
