// The Qt platform services: the GUI dispatcher, the message service and the
// key state, driven from worker threads.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/GuiOwnedWorker.h"
#include "platform/qt/GuiDispatcher.h"
#include "platform/qt/QtKeyState.h"
#include "platform/qt/QtMessageService.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"

namespace {

using namespace std::chrono_literals;

bool OnGui() { return QThread::currentThread() == qApp->thread(); }

using testsupport::PumpUntil;

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::StartGuiDispatcher(); }
  void TearDown() override {
    QCoreApplication::processEvents();
    platform::StartGuiDispatcher();
  }
};

TEST_F(DispatcherTest, PostedAndSentCallsRunOnGuiThreadInHandOverOrder) {
  std::vector<std::string> log;  // written on the GUI thread only
  std::atomic<bool> allOnGui{true};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    char buffer[16];
    for (int i = 0; i < 20; ++i) {
      std::snprintf(buffer, sizeof buffer, "%c%d", i % 5 == 4 ? 's' : 'p', i);
      std::string text = buffer;
      auto call = [&, text] {
        if (!OnGui()) allOnGui = false;
        log.push_back(text);
      };
      if (text[0] == 's') {
        EXPECT_TRUE(platform::SendToGui(call));
        // A sent call has run when SendToGui returns.
        EXPECT_EQ(text, std::string(buffer));
      } else {
        EXPECT_TRUE(platform::PostToGui(call));
      }
    }
    workerDone = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return workerDone.load(); }));
  worker.join();
  QCoreApplication::processEvents();
  ASSERT_EQ(log.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(log[i].substr(1), std::to_string(i));
  EXPECT_TRUE(allOnGui);
}

// A worker that hands over calls all the time (as the camera status poll
// does) never holds back the call of another: once that worker has posted and
// ended, the events pending then run its call.
TEST_F(DispatcherTest, APostedCallRunsWithTheEventsPendingAfterItsPosterEnded) {
  constexpr int kRounds = 3000;
  std::vector<char> ran(kRounds, 0);  // written on the GUI thread only
  std::atomic<bool> stop{false};
  std::atomic<int> inFlight{0};
  std::thread busy([&] {
    while (!stop.load()) {
      if (inFlight.load() >= 4) {
        std::this_thread::yield();
        continue;
      }
      ++inFlight;
      platform::PostToGui([&] { --inFlight; });
    }
  });
  std::vector<int> late;
  for (int i = 0; i < kRounds; ++i) {
    std::thread poster([&, i] { platform::PostToGui([&, i] { ran[i] = 1; }); });
    poster.join();
    QCoreApplication::processEvents();
    if (!ran[i]) late.push_back(i);
  }
  stop = true;
  busy.join();
  ASSERT_TRUE(PumpUntil([&] { return inFlight.load() == 0 && std::count(ran.begin(), ran.end(), 1) == kRounds; }));
  EXPECT_TRUE(late.empty()) << late.size() << " calls ran only with later events, the first in round " << late[0];
}

// The forms with a receiver, a QObject's or a GuiReceiver's, go through the
// one queue with the plain calls: all run in the order handed over, and those
// whose receiver is gone when they come to run (here, destroyed by a call
// queued before them) are dropped.  A call that has begun runs to its end.
TEST_F(DispatcherTest, CallsToReceiversGoneAreDroppedInTheOrderOfAllCalls) {
  auto* object = new QObject;
  std::optional<platform::GuiReceiver> receiver(std::in_place);
  std::vector<std::string> log;  // the GUI thread's
  std::thread worker([&] {
    EXPECT_TRUE(platform::PostToGui([&] { log.push_back("plain 1"); }));
    EXPECT_TRUE(platform::PostToGui(object, [&] { log.push_back("object 2"); }));
    EXPECT_TRUE(platform::RunOnGui(*receiver, [&] { log.push_back("receiver 3"); }));
    EXPECT_TRUE(platform::RunOnGui(object, [&] {
      log.push_back("object 4 deletes it");
      delete object;
      log.push_back("object 4 goes on");
    }));
    EXPECT_TRUE(platform::PostToGui(object, [&] { log.push_back("object 5"); }));
    EXPECT_TRUE(platform::PostToGui([&] {
      log.push_back("plain 6 ends the receiver");
      receiver.reset();
    }));
    EXPECT_TRUE(platform::PostToGui(*receiver, [&] { log.push_back("receiver 7"); }));
    EXPECT_TRUE(platform::PostToGui([&] { log.push_back("plain 8"); }));
  });
  worker.join();  // all queued, none run
  ASSERT_TRUE(PumpUntil([&] { return !log.empty() && log.back() == "plain 8"; }));
  EXPECT_EQ(log, (std::vector<std::string>{"plain 1", "object 2", "receiver 3", "object 4 deletes it",
                                           "object 4 goes on", "plain 6 ends the receiver", "plain 8"}));
  // Handed over after it has gone: refused.
  platform::GuiReceiver closed;
  closed.Close();
  EXPECT_FALSE(platform::PostToGui(closed, [&] { log.push_back("closed"); }));
  EXPECT_FALSE(platform::PostToGui(static_cast<QObject*>(nullptr), [&] { log.push_back("none"); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(log.size(), 7u);
}

// A sent call says whether it ran: not when its receiver went while the
// sender waited.  (A QObject must be there while a call to it is handed
// over, so only its nearest case is shown: the send that ran.)
TEST_F(DispatcherTest, ASendToAReceiverGoneWhileItWaitsReturnsFalseUnrun) {
  QObject object;
  platform::GuiReceiver receiver;
  std::vector<std::string> log;
  std::atomic<bool> done{false};
  bool toObject = false, toReceiver = false, toReceiverGone = true;
  std::thread worker([&] {
    toObject = platform::SendToGui(&object, [&] { log.push_back("object"); });
    toReceiver = platform::SendToGui(receiver, [&] { log.push_back("receiver"); });
    platform::PostToGui([&] { receiver.Close(); });
    toReceiverGone = platform::SendToGui(receiver, [&] { log.push_back("receiver gone"); });
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(toObject);
  EXPECT_TRUE(toReceiver);
  EXPECT_FALSE(toReceiverGone);
  EXPECT_EQ(log, (std::vector<std::string>{"object", "receiver"}));
}

TEST_F(DispatcherTest, SendOnGuiThreadRunsDirectly) {
  bool ran = false;
  EXPECT_TRUE(platform::SendToGui([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, RunOnGuiRunsAtOnceThereAndQueuesFromWorkers) {
  std::vector<std::string> log;  // written on the GUI thread only
  EXPECT_TRUE(platform::RunOnGui([&] { log.push_back("gui"); }));
  EXPECT_EQ(log, std::vector<std::string>{"gui"}) << "ran before it returned";
  std::thread worker([&] {
    platform::PostToGui([&] { log.push_back("posted"); });
    EXPECT_TRUE(platform::RunOnGui([&] { log.push_back(OnGui() ? "run on gui" : "run elsewhere"); }));
  });
  worker.join();  // it never waited for the GUI thread
  EXPECT_EQ(log.size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (std::vector<std::string>{"gui", "posted", "run on gui"}));
}

TEST_F(DispatcherTest, ExceptionOfSentCallReachesSender) {
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    try {
      platform::SendToGui([] { throw std::runtime_error("no"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  platform::JoinFromGui(worker);
  EXPECT_TRUE(caught);
}

// The GUI thread joining a worker that waits in SendToGui: a plain join would
// never return.
TEST_F(DispatcherTest, JoinFromGuiRunsCallsOfTheWorkerItJoins) {
  std::vector<int> log;
  std::thread worker([&] {
    platform::PostToGui([&] { log.push_back(1); });
    platform::SendToGui([&] { log.push_back(2); });
    platform::SendToGui([&] { log.push_back(3); });
  });
  platform::JoinFromGui(worker);
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  QCoreApplication::processEvents();  // the stale wake-ups find nothing to run
  EXPECT_EQ(log.size(), 3u);
}

// A call the GUI thread runs while it joins a worker may join the same
// worker again (a job's continuation that starts the next job on the same
// thread object): the second join waits for the first, instead of joining
// the thread a second time, which ended the program.
TEST_F(DispatcherTest, JoinFromGuiOfAWorkerBeingJoinedWaitsForThatJoin) {
  std::atomic<bool> innerBegun{false};
  bool innerSawItJoined = false;
  std::thread worker;
  worker = std::thread([&] {
    platform::PostToGui([&] {
      innerBegun = true;
      platform::JoinFromGui(worker);
      innerSawItJoined = !worker.joinable();
    });
    // Alive until the second join has begun too.
    testsupport::WaitUntil([&] { return innerBegun.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  platform::JoinFromGui(worker);
  EXPECT_TRUE(innerBegun);
  EXPECT_TRUE(innerSawItJoined);
  EXPECT_FALSE(worker.joinable());
}

// A join from the GUI thread for which no thread can be had (the system's
// threads or memory run out) says so, having run nothing and joined
// nothing; the next join of the same worker runs the calls and joins it.
TEST_F(DispatcherTest, AJoinWithoutAThreadRunsNothingAndLeavesTheWorkerToTheNext) {
  bool ran = false;
  std::thread worker([] {});
  platform::PostToGui([&] { ran = true; });
  {
    testsupport::QtNoNewThreads none;
    ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
    EXPECT_THROW(platform::JoinFromGui(worker), std::system_error);
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(worker.joinable());
  platform::JoinFromGui(worker);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(worker.joinable());
}

// The one starter of GUI-owned workers on the dispatcher: a start whose join
// runs a call that starts the same worker (the marker on, off, on again)
// leaves the worker to that later start and says so; nothing ends the
// program and the earlier body never runs.
TEST_F(DispatcherTest, AWorkerStartedByACallItsStartsJoinRunsIsTheOneThatRuns) {
  platform::GuiOwnedWorker worker("test worker");
  std::atomic<bool> go{false};
  std::vector<std::string> log;  // GUI thread
  ASSERT_EQ(worker.Start([&] {
    testsupport::WaitUntil([&] { return go.load(); });
    platform::PostToGui([&] {
      const platform::WorkerStart later =
          worker.Start([&] { platform::PostToGui([&] { log.push_back("later's body"); }); });
      log.push_back(later == platform::WorkerStart::kStarted ? "later started" : "later not started");
    });
    platform::SendToGui([] {});  // alive until the GUI thread has run the call
  }),
            platform::WorkerStart::kStarted);
  go = true;
  EXPECT_EQ(worker.Start([&] { log.push_back("earlier's body"); }), platform::WorkerStart::kSuperseded);
  worker.Join();
  QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"later started", "later's body"}));
}

TEST_F(DispatcherTest, ShutdownReleasesWaitingSenderAndRefusesLaterCalls) {
  std::promise<bool> first;
  std::atomic<bool> queued{false};
  bool ran = false;
  std::thread worker([&] {
    queued = true;
    first.set_value(platform::SendToGui([&] { ran = true; }));
  });
  while (!queued) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // let it reach the wait (not needed for correctness)
  platform::ShutdownGuiDispatcher();  // without running the queue
  worker.join();
  EXPECT_FALSE(first.get_future().get());
  EXPECT_FALSE(platform::PostToGui([&] { ran = true; }));
  std::thread late([&] { EXPECT_FALSE(platform::SendToGui([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(platform::SendToGui([&] { ran = true; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

// ---------------------------------------------------------------------------

struct SeenBox {
  std::string text;
  bool onGui = false;
  bool plainText = false;
  bool hasCancel = false;
};

class MessageServiceTest : public DispatcherTest {
 protected:
  // Every box answers with `answer` as soon as its loop runs.
  void AnswerWith(QMessageBox::StandardButton answer) {
    service.SetBoxHook([this, answer](QMessageBox& box) {
      seen.push_back({box.text().toStdString(), OnGui(), box.textFormat() == Qt::PlainText,
                      box.button(QMessageBox::Cancel) != nullptr});
      QTimer::singleShot(0, &box, [&box, answer] { box.button(answer)->click(); });
    });
  }
  platform::QtMessageService service;
  std::vector<SeenBox> seen;
};

TEST_F(MessageServiceTest, OkOnlyMessageFromWorkerDoesNotBlockAndShowsOnGuiThread) {
  AnswerWith(QMessageBox::Ok);
  std::thread worker([&] {
    service.ShowMessage("Camera timed out");
    service.ShowMessage("<b>not bold</b>");
  });
  worker.join();  // both returned without the GUI thread running anything
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].text, "Camera timed out");
  EXPECT_EQ(seen[1].text, "<b>not bold</b>");
  for (const SeenBox& b : seen) {
    EXPECT_TRUE(b.onGui);
    EXPECT_TRUE(b.plainText);
    EXPECT_FALSE(b.hasCancel);
  }
}

// One box per fault: the same text again while its box is on its way from a
// worker or open on the GUI thread gives no second box, and the call does
// not wait; another text has a box of its own; once the box has been closed
// the text is shown again.
TEST_F(MessageServiceTest, ATextOnScreenIsShownOnceUntilItsBoxIsClosed) {
  bool repeated = false;
  service.SetBoxHook([&](QMessageBox& box) {
    seen.push_back({box.text().toStdString(), OnGui()});
    if (!repeated) {
      repeated = true;
      service.ShowMessage(box.text().toStdString());  // returns at once, the box not yet closed
    }
    QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
  });
  std::thread worker([&] {
    for (const char* text : {"Value Error", "Value Error", "Busy", "Value Error", "Busy"}) service.ShowMessage(text);
  });
  worker.join();
  // Handed over after the worker's boxes, on the same two hops (the GUI
  // dispatcher, then the event loop): once it has run and no box is open,
  // every box the worker asked for has come and gone.
  bool after = false;
  ASSERT_TRUE(platform::PostToGui([&] {
    QMetaObject::invokeMethod(
        qApp, [&] { after = true; }, Qt::QueuedConnection);
  }));
  ASSERT_TRUE(PumpUntil([&] { return after && !QApplication::activeModalWidget(); }));
  std::vector<std::string> texts;
  for (const SeenBox& b : seen) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Value Error", "Busy"}));

  service.ShowMessage("Value Error");  // on the GUI thread: shown, and closed, before it returns
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].text, "Value Error");
  for (const SeenBox& b : seen) EXPECT_TRUE(b.onGui);
}

// A worker's box waits for the event loop: the GUI thread's join of that
// worker (which runs the calls handed over) returns first.
TEST_F(MessageServiceTest, AWorkersBoxOpensAfterTheGuiThreadsJoinHasReturned) {
  bool joining = false;
  std::vector<bool> openedWhileJoining;
  service.SetBoxHook([&](QMessageBox& box) {
    openedWhileJoining.push_back(joining);
    QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
  });
  std::thread worker([&] { service.ShowMessage("Camera timed out"); });
  joining = true;
  platform::JoinFromGui(worker);
  joining = false;
  ASSERT_TRUE(PumpUntil([&] { return !openedWhileJoining.empty() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(openedWhileJoining, std::vector<bool>{false});
}

TEST_F(MessageServiceTest, ConfirmFromWorkerBlocksUntilAnswered) {
  struct Case {
    QMessageBox::StandardButton button;
    bool expected;
  };
  for (const Case& c : {Case{QMessageBox::Ok, true}, Case{QMessageBox::Cancel, false}}) {
    seen.clear();
    AnswerWith(c.button);
    std::atomic<bool> answered{false};
    bool result = !c.expected;
    std::thread worker([&] {
      result = service.Confirm("Delete the image?");
      answered = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(answered) << "Confirm returned before the GUI thread showed the box";
    ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_EQ(result, c.expected);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].onGui);
    EXPECT_TRUE(seen[0].hasCancel);
    EXPECT_EQ(seen[0].text, "Delete the image?");
  }
}

TEST_F(MessageServiceTest, ConfirmOnGuiThreadShowsDirectly) {
  AnswerWith(QMessageBox::Ok);
  EXPECT_TRUE(service.Confirm("Park the carriage?"));
  ASSERT_EQ(seen.size(), 1u);
}

TEST_F(MessageServiceTest, QuestionAskedWhileGuiThreadJoinsTheWorkerIsAnswered) {
  AnswerWith(QMessageBox::Cancel);
  bool result = true;
  std::thread worker([&] { result = service.Confirm("Stop?"); });
  platform::JoinFromGui(worker);
  EXPECT_FALSE(result);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(MessageServiceTest, AfterShutdownQuestionsAreCancelledWithoutABox) {
  AnswerWith(QMessageBox::Ok);
  platform::ShutdownGuiDispatcher();
  bool result = true;
  std::thread worker([&] {
    service.ShowMessage("late");
    result = service.Confirm("late?");
  });
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(service.Confirm("late on the GUI thread?"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.empty());
}

// ---------------------------------------------------------------------------

bool DownOnWorker(platform::KeyState& keys, int key) {
  bool down = false;
  std::thread t([&] { down = keys.IsKeyDown(key); });
  t.join();
  return down;
}

TEST(QtKeyStateTest, WorkersSeeKeysPressedAndReleasedOnGuiThread) {
  platform::QtKeyState keys;
  QLineEdit widget;
  widget.show();
  struct Case {
    Qt::Key key;
    int code;
  };
  for (const Case& c : {Case{Qt::Key_Period, platform::kKeyPeriod}, Case{Qt::Key_Space, platform::kKeySpace},
                        Case{Qt::Key_Shift, platform::kKeyShift}, Case{Qt::Key_Control, platform::kKeyControl},
                        Case{Qt::Key_Alt, platform::kKeyAlt}, Case{Qt::Key_K, 'K'}, Case{Qt::Key_W, 'W'}}) {
    SCOPED_TRACE(c.code);
    EXPECT_FALSE(DownOnWorker(keys, c.code));
    QTest::keyPress(&widget, c.key);
    EXPECT_TRUE(DownOnWorker(keys, c.code));
    QTest::keyRelease(&widget, c.key);
    EXPECT_FALSE(DownOnWorker(keys, c.code));
  }
}

TEST(QtKeyStateTest, ControlPeriodChordAndLosingTheFocusReleasesAll) {
  platform::QtKeyState keys;
  QLineEdit widget;
  widget.show();
  QTest::keyPress(&widget, Qt::Key_Control);
  QTest::keyPress(&widget, Qt::Key_Period, Qt::ControlModifier);
  EXPECT_TRUE(DownOnWorker(keys, platform::kKeyControl));
  EXPECT_TRUE(DownOnWorker(keys, platform::kKeyPeriod));
  // A mouse event without modifiers means Control is up (released elsewhere).
  QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
  EXPECT_FALSE(DownOnWorker(keys, platform::kKeyControl));
  EXPECT_TRUE(DownOnWorker(keys, platform::kKeyPeriod));
  // Whatever was held is up once the application goes to the background.
  QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
  QApplication::sendEvent(qApp, &inactive);
  EXPECT_FALSE(DownOnWorker(keys, platform::kKeyPeriod));
}

}  // namespace
