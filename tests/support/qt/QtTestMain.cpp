#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/qt/GuiDispatcher.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

// The user's profile, data and runtime folders of a test program live in a
// temporary home of its own, so that no test writes the real profile and test
// programs running side by side (ctest -j) never see each other's settings,
// locks or sockets.  A helper process started by a test inherits the
// environment and so shares its parent's home.
class TestHome {
 public:
  TestHome() {
    if (const char* inherited = std::getenv("PELORIN_TEST_HOME")) {
      root_ = inherited;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-home-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return;  // keeps the environment as it is
    root_ = buf.data();
    owner_ = true;
    setenv("PELORIN_TEST_HOME", root_.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    const struct {
      const char* variable;
      const char* folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CACHE_HOME", "cache"},
                   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& f : folders) {
      const std::filesystem::path p = root_ / f.folder;
      std::error_code ec;
      std::filesystem::create_directory(p, ec);
      std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);  // runtime folders are 0700
      setenv(f.variable, p.c_str(), 1);
    }
  }
  ~TestHome() {
    std::error_code ec;
    if (owner_) std::filesystem::remove_all(root_, ec);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  // Empties the profile folder (the owner only: a helper process runs inside
  // its parent's test).
  void ForgetProfile() const {
    if (!owner_) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "config", ec))
      std::filesystem::remove_all(entry.path(), ec);
  }

 private:
  std::filesystem::path root_;
  bool owner_ = false;
};

// Every test starts from an empty profile, whatever ran before it in the same
// program.
class FreshProfile : public ::testing::EmptyTestEventListener {
 public:
  explicit FreshProfile(const TestHome& home) : home_(home) {}
  void OnTestStart(const ::testing::TestInfo&) override { home_.ForgetProfile(); }

 private:
  const TestHome& home_;
};

// The exit status ctest counts as skipped (the tests' SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

#ifndef PELORIN_TEST_LOCALE_DIR
#define PELORIN_TEST_LOCALE_DIR ""
#endif

}  // namespace

// Entry point of the test programs that drive widgets: one QApplication for
// the whole program, on the offscreen platform unless told otherwise.
//
// The numbers: by default the program runs in the "C" locale.  With
// PELORIN_TEST_LOCALE (as "de_DE.UTF-8") it runs under that locale as a
// user's session would: the locale is in the environment before the
// QApplication is made, which puts it in place (setlocale(LC_ALL, "")), and
// nothing here sets it back.  A locale the system lacks is built with
// localedef into the build folder; when none can be had the program ends as
// skipped.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* named = std::getenv("PELORIN_TEST_LOCALE");
  const std::string userLocale = named ? named : "";
  if (!userLocale.empty()) {
    if (!testsupport::ProvideLocale(userLocale, PELORIN_TEST_LOCALE_DIR)) {
      std::fprintf(stderr, "skipped: the locale %s is not installed and could not be built with localedef\n",
                   userLocale.c_str());
      return kSkipped;
    }
    setenv("LC_ALL", userLocale.c_str(), 1);
  }
  const TestHome home;
  int status = 0;
  {
    QApplication app(argc, argv);
    if (!userLocale.empty()) {
      // It must be the one in force, or the run proves nothing.
      if (std::strcmp(std::setlocale(LC_NUMERIC, nullptr), userLocale.c_str()) != 0) {
        std::fprintf(stderr, "the locale %s did not take effect\n", userLocale.c_str());
        return 1;
      }
    } else {
      std::setlocale(LC_NUMERIC, "C");
    }
    // The Qt-free layers reach the GUI thread through the dispatcher, as in
    // the program.
    platform::SetGuiThread(&platform::DispatcherGuiThread());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProfile(home));
    status = RUN_ALL_TESTS();
    platform::SetGuiThread(nullptr);
  }
  return status;
}
