#pragma once
// The labels and push buttons of the settings pages, placed on the page's
// pixel grid, and the text a page's control shows.  Each page keeps its own
// heights:
//
//   constexpr PageControls kControls{.labelHeight = 20, .buttonHeight = 22};
//   kControls.Label(this, QStringLiteral("Filter"), 4, 22, 52);
//   clear_ = kControls.Button(this, QStringLiteral("Clear"), 232, 21, 40);
//
// GUI thread only.

#include <QString>
#include <Qt>

class QLabel;
class QPushButton;
class QWidget;

struct PageControls {
  int labelHeight;
  int buttonHeight;

  // A label at (x, y), `w` wide, its text centred vertically and placed
  // across as `align` says.
  QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w, Qt::Alignment align = Qt::AlignLeft) const;
  // A push button at (x, y), `w` wide.
  QPushButton* Button(QWidget* parent, const QString& text, int x, int y, int w) const;
};

// The text `control` shows: an edit's text, a combo's current entry, a
// label's or a button's text; empty for any other control and for none.
QString PageControlText(const QWidget* control);
