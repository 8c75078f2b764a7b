#pragma once
// Screenshots for people to look at: saved as <name> into the folder named by
// PELORIN_SCREENS, and only then.  Without it nothing is written.  A save
// that was asked for and failed fails the test.

#include <QImage>
#include <QString>

class QWidget;

namespace testsupport {

void SaveScreen(QWidget* widget, const QString& name);
void SaveScreen(const QImage& image, const QString& name);

}  // namespace testsupport
