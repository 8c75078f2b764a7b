#include "tests/support/DecimalCommaLocale.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/Sanitizers.h"

#if defined(PELORIN_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

constexpr const char* kName = "de_DE.UTF-8";

// localedef's input and charmap of a name such as "de_DE.UTF-8".
std::string LocaledefCommand(const std::string& name, const std::string& folder) {
  const size_t dot = name.find('.');
  const std::string input = name.substr(0, dot);
  const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
  return "localedef -i '" + input + "' -f '" + charmap + "' '" + folder + "/" + name + "' >/dev/null 2>&1";
}

bool Loads(const std::string& name) {
  // The C library keeps what it read from a locale file for the rest of the
  // process (see Build).
#if defined(PELORIN_ADDRESS_SANITIZER)
  __lsan_disable();
#endif
  const locale_t probe = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
#if defined(PELORIN_ADDRESS_SANITIZER)
  __lsan_enable();
#endif
  if (!probe) return false;
  freelocale(probe);
  return true;
}

locale_t Build() {
  locale_t german = newlocale(LC_ALL_MASK, kName, static_cast<locale_t>(nullptr));
  if (!german) {
    // Not installed: build it into a temporary folder when localedef exists.
    static TempDir dir("pelorin-locale");
    const std::string path = dir.Path().string();
    const std::string cmd = LocaledefCommand(kName, path);
    if (std::system(cmd.c_str()) != 0) return static_cast<locale_t>(nullptr);
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    setenv("LOCPATH", path.c_str(), 1);
    // The C library keeps the record of a locale loaded from a file for the
    // rest of the process; that is no leak of ours.
#if defined(PELORIN_ADDRESS_SANITIZER)
    __lsan_disable();
#endif
    german = newlocale(LC_ALL_MASK, kName, static_cast<locale_t>(nullptr));
#if defined(PELORIN_ADDRESS_SANITIZER)
    __lsan_enable();
#endif
    if (old) {
      setenv("LOCPATH", saved.c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    if (!german) return static_cast<locale_t>(nullptr);
  }
  // It must really write a decimal comma, or a test under it proves nothing.
  const locale_t previous = uselocale(german);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  uselocale(previous);
  if (std::strcmp(probe, "1,5") != 0) {
    freelocale(german);
    return static_cast<locale_t>(nullptr);
  }
  return german;
}

}  // namespace

locale_t DecimalCommaLocale() {
  static std::once_flag once;
  static locale_t locale = static_cast<locale_t>(nullptr);
  std::call_once(once, [] { locale = Build(); });
  return locale;
}

bool ProvideLocale(const std::string& name, const std::string& folder) {
  if (Loads(name)) return true;
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Test programs running side by side build it once: the first under the
  // lock builds, the others find it built.
  const int lock = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  // Built once: the mark is written when localedef has finished.  (The C
  // library remembers a locale it did not find, so it is not asked before.)
  const std::filesystem::path mark = std::filesystem::path(folder) / (name + ".built");
  bool ok = std::filesystem::exists(mark, ec);
  if (!ok && std::system(LocaledefCommand(name, folder).c_str()) == 0) {
    std::FILE* f = std::fopen(mark.c_str(), "w");
    ok = f != nullptr;
    if (f) std::fclose(f);
  }
  if (ok) {
    setenv("LOCPATH", folder.c_str(), 1);
    ok = Loads(name);
    if (!ok) unsetenv("LOCPATH");
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

}  // namespace testsupport
