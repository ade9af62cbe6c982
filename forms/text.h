// Text between UTF-8, in which the layout and exceptions' messages come, and the UTF-16 of the
// platform's calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace forms {

// What Utf16 makes of bytes that are not UTF-8.
enum class InvalidUtf8 {
  Refuse,   // no text at all: nullopt
  Replace,  // U+FFFD for each, as Windows converts them from Vista on (XP drops them)
};
// UTF-8 text, such as a layout or an exception's message, in UTF-16; with Replace, nullopt only
// where XP dropped every byte.
std::optional<std::wstring> Utf16(std::string_view utf8, InvalidUtf8 invalid);

// UTF-16 text in UTF-8, such as a layout error's message for what().
std::string Utf8(std::wstring_view text);

}  // namespace forms
