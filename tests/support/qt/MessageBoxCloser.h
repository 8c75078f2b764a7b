#pragma once
// The program's real message boxes closed as the user closes them: with OK,
// from a timer on the GUI thread, each box's text noted.  While `holdUntil`
// answers false an open box stays open, so that the rest of a burst of
// messages arrives while it is on screen (the test says when the burst is
// over by what the program has done: the commands the camera received, a
// button given back).  A box held for longer than kPatience is closed
// anyway, so that a burst that never ends fails the test on the texts
// instead of hanging it.
//
//   testsupport::MessageBoxCloser boxes([&] { return Enabled(PPFocus::kGo); });
//   ... the user's steps ...
//   EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Camera timed out"}));
//
// Threading: the GUI thread (the test's).

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Wait.h"

namespace testsupport {

class MessageBoxCloser {
 public:
  explicit MessageBoxCloser(std::function<bool()> holdUntil = nullptr) : holdUntil_(std::move(holdUntil)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseTheTopBox(); });
    timer_.start();
  }
  // The texts of the boxes closed, in the order closed (the top one first).
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  void CloseTheTopBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->property("closed").toBool()) return;
    if (box != held_) {
      held_ = box;
      heldSince_ = std::chrono::steady_clock::now();
    }
    if (holdUntil_ && !holdUntil_() && std::chrono::steady_clock::now() - heldSince_ < kPatience.ms) return;
    box->setProperty("closed", true);
    texts_.push_back(box->text().toStdString());
    box->button(QMessageBox::Ok)->click();
  }

  std::function<bool()> holdUntil_;
  QMessageBox* held_ = nullptr;  // compared only
  std::chrono::steady_clock::time_point heldSince_;
  QTimer timer_;
  std::vector<std::string> texts_;
};

}  // namespace testsupport
