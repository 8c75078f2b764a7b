#pragma once
// The limit of QTest's waits for a window to be shown or activated.  Qt's own
// default (5 s) is shorter than a busy machine can take to map and activate a
// window; this one only ends a test whose window never comes.
//
//   ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kWindowWaitMs));

namespace testsupport {

inline constexpr int kWindowWaitMs = 60000;

}  // namespace testsupport
