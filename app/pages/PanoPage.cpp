#include "app/pages/PanoPage.h"

PPPano::PPPano(QWidget* parent) : QVPropertyPage(kPanoPage, QStringLiteral("Pano"), parent) {}
