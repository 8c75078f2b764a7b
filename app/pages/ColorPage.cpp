#include "app/pages/ColorPage.h"

PPColor::PPColor(QWidget* parent) : QVPropertyPage(kColorPage, QStringLiteral("Color"), parent) {}
