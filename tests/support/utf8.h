// UTF-16 to UTF-8, for the test programs' messages and for the child helper's report, which
// the tests compare with texts of their own: header-only, so that the helper programs use it
// without linking test_support.
#pragma once

#include <windows.h>

#include <string>

namespace test {

inline std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace test
