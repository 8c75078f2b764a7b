#include "app/pages/TonePage.h"

PPTone::PPTone(QWidget* parent) : QVPropertyPage(kTonePage, QStringLiteral("Tone"), parent) {}
