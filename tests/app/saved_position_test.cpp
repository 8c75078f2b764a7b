// Window positions in the profile: the entry's text, which entries count,
// where a saved corner lands on the screens there are, and a window saved
// and restored through the profile.
#include <gtest/gtest.h>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include "platform/qt/Profile.h"
#include "platform/qt/SavedPosition.h"

namespace {

TEST(SavedPositionTest, EntryTextAndWhichEntriesCount) {
  EXPECT_EQ(WindowPosKey(1), "WindowPos 1");
  EXPECT_EQ(WindowPosKey(3), "WindowPos 3");
  EXPECT_EQ(FormatWindowPos(QRect(100, 50, 800, 620)), "0,0,0,0,0,0,100,50,900,670");
  struct Case {
    const char* text;
    std::optional<QRect> rect;
  };
  const Case cases[] = {
      {"0,0,0,0,0,0,100,50,900,670", QRect(100, 50, 800, 620)},
      {"2,1,-1,-1,-8,-8,-8,-8,1288,1032", QRect(-8, -8, 1296, 1040)},
      {"0,0,0,0,0,100,50,900,670", std::nullopt},      // nine numbers
      {"0,0,0,0,0,0,100,50,900,670,5", std::nullopt},  // eleven
      {"", std::nullopt},
      {"0,0,0,0,0,0,100,50,900,abc", std::nullopt},
      {"0,0,0,0,0,0,100,50,,670", std::nullopt},
      {"-1,0,0,0,0,0,100,50,900,670", std::nullopt},  // the flags are unsigned
      {"0,0,0,0,0,0,100,50,100,670", std::nullopt},   // no width
      {"0,0,0,0,0,0,100,50,900,40", std::nullopt},    // bottom above top
      {"0,0,0,0,0,0,100,50,99999999999,670", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWindowPos(QString::fromLatin1(c.text)), c.rect) << c.text;
}

TEST(SavedPositionTest, ACornerOffEveryScreenComesBackOntoThePrimaryOne) {
  const QList<QRect> one{QRect(0, 0, 1280, 1024)};
  const QList<QRect> two{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
  const QList<QRect> leftOfPrimary{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
  struct Case {
    QPoint saved;
    QList<QRect> screens;
    QPoint placed;
  };
  const Case cases[] = {
      {{100, 50}, one, {100, 50}},
      {{1500, 50}, one, {0, 0}},          // right of the only screen
      {{100, 1100}, one, {0, 0}},         // below it
      {{-8, -8}, one, {0, 0}},            // a maximised window's corner
      {{1279, 1023}, one, {1279, 1023}},  // the last pixel
      {{1500, 50}, two, {1500, 50}},      // on the second screen
      {{3300, 50}, two, {0, 0}},
      {{-600, 100}, leftOfPrimary, {-600, 100}},
      {{-1400, 100}, leftOfPrimary, {0, 0}},
      {{5000, 5000}, {}, {5000, 5000}},  // no screens to ask: kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceSavedCorner(c.saved, c.screens), c.placed) << c.saved.x() << "," << c.saved.y();
}

class SavedWindow : public QWidget, public MSavedPosition {
 public:
  explicit SavedWindow(int number) : MSavedPosition(number) { SetSavedWindow(this); }
};

TEST(SavedPositionTest, AWindowComesBackWhereItWasAndMalformedEntriesCentreIt) {
  ASSERT_TRUE(MSavedPosition::CanPlaceWindows());  // offscreen places windows
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  WriteProfileString(WindowPosKey(7), FormatWindowPos(QRect(120, 60, 400, 300)));
  {
    SavedWindow w(7);
    w.resize(200, 100);
    w.RestoreWindowPlacement();
    w.show();
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(120, 60));
    EXPECT_EQ(w.size(), QSize(400, 300));
    w.move(140, 90);
    w.resize(420, 310);
    w.SaveWindowPlacement();
  }
  EXPECT_EQ(GetProfileString(WindowPosKey(7)), "0,0,0,0,0,0,140,90,560,400");
  {
    // Position only: the window keeps its own size.
    SavedWindow w(7);
    w.resize(200, 100);
    w.RestoreWindowPosition();
    EXPECT_EQ(w.pos(), QPoint(140, 90));
    EXPECT_EQ(w.size(), QSize(200, 100));
  }
  // Off the screen: to the corner, with the saved size.
  WriteProfileString(WindowPosKey(7), FormatWindowPos(QRect(screen.right() + 200, 40, 300, 200)));
  {
    SavedWindow w(7);
    w.RestoreWindowPlacement();
    EXPECT_EQ(w.pos(), screen.topLeft());
    EXPECT_EQ(w.size(), QSize(300, 200));
  }
  // Nine numbers: centred on the screen, at its own size.
  WriteProfileString(WindowPosKey(7), "0,0,0,0,0,100,50,900,670");
  {
    SavedWindow w(7);
    w.resize(200, 100);
    w.RestoreWindowPlacement();
    EXPECT_EQ(w.size(), QSize(200, 100));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w.pos(), area.center() - QPoint(100, 50));
  }
  // Other windows' entries are their own.
  EXPECT_EQ(GetProfileString(WindowPosKey(8)), QString());
}

}  // namespace
