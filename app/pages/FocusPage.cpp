#include "app/pages/FocusPage.h"

PPFocus::PPFocus(QWidget* parent) : QVPropertyPage(kFocusPage, QStringLiteral("Focus"), parent) {}
