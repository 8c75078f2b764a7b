#include "tests/support/DecimalCommaLocale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

constexpr const char* kName = "de_DE.UTF-8";

locale_t Build() {
  locale_t german = newlocale(LC_ALL_MASK, kName, static_cast<locale_t>(nullptr));
  if (!german) {
    // Not installed: build it into a temporary folder when localedef exists.
    static TempDir dir("pelorin-locale");
    const std::string path = dir.Path().string();
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + path + "/" + kName + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return static_cast<locale_t>(nullptr);
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    setenv("LOCPATH", path.c_str(), 1);
    // The C library keeps the record of a locale loaded from a file for the
    // rest of the process; that is no leak of ours.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    german = newlocale(LC_ALL_MASK, kName, static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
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

}  // namespace testsupport
