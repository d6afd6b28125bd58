/*
 * Installs an application object and a null log manager in the library's global slots, points its
 * configuration at a test server, and reads back the last error. Because these settings are
 * global, the constructor and useServer come before the library calls under test. watch runs such
 * a call and turns an escaping exception into data, and utf8 and utf16 convert texts at the
 * boundary.
 */
#include "LibraryUnderTest.h"

#include <exception>

#include "vela/host/ConfigManager.h"
#include "vela/host/LogManager.h"

namespace vela {
namespace testing {
LibraryUnderTest::LibraryUnderTest()
    : application_(std::make_shared<VelaApplication>(u"service-reliability", u"1.0", u"app1")) {
  IApplication::Set(application_);
  ILogManager::Set(std::make_shared<vela::NullLogManager>());
}

void LibraryUnderTest::useServer(const std::string& url) {
  VelaConfigManager::getInstance().setTablestoreURL(std::u16string(url.begin(), url.end()));
}

void LibraryUnderTest::setOwner(const std::u16string& owner) { application_->setOwner(owner); }

// Errors are looked up by the calling thread's id, so ask on the thread that made the library
// call.
LastError LibraryUnderTest::lastError() {
  return VelaErrorInfoManager::getInstance().GetLastError(currentThreadId());
}

// Runs the call on the caller's thread, so lastError still fits afterwards; elapsed is set even
// after a throw, cut to whole milliseconds.
WatchedCall watch(const std::function<void()>& call) {
  WatchedCall watched;
  const auto start = std::chrono::steady_clock::now();
  try {
    call();
  } catch (const std::exception& error) {
    watched.escaped = true;
    watched.escapedWhat = error.what();
  } catch (...) {
    watched.escaped = true;
    watched.escapedWhat = "not a standard exception";
  }
  watched.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return watched;
}

std::string utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      // Joins a surrogate pair and skips its second unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200
      // = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Widens each char by itself without decoding, so the input must be pure ASCII.
std::u16string utf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace testing
}  // namespace vela
