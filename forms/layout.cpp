#include "forms/layout.h"

#include <windows.h>

#include <optional>

#include "forms/text.h"

namespace forms {
namespace {

// Only ASCII: std::iswdigit and std::iswalnum in MinGW's msvcrt also take the digits and letters
// of other scripts, such as the full-width ones of a Japanese input method.
bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

bool IsNameStart(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_';
}

bool IsNameChar(wchar_t c) {
  return IsNameStart(c) || IsDigit(c);
}

// Reads one line of a layout, left to right.
class LineReader {
 public:
  LineReader(std::wstring_view text, int line) : text_(text), line_(line) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }

  // A Delphi identifier, or several joined by dots as in Font.Height.
  std::wstring Name() {
    SkipBlanks();
    const size_t start = pos_;
    for (;;) {
      if (pos_ == text_.size() || !IsNameStart(text_[pos_])) FailName();
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      if (pos_ == text_.size() || text_[pos_] != L'.') break;
      ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] > 0x7F) FailName();
    return std::wstring(text_.substr(start, pos_ - start));
  }

  void Expect(wchar_t c) {
    SkipBlanks();
    if (pos_ == text_.size() || text_[pos_] != c) Fail(std::wstring(L"'") + c + L"' is missing");
    ++pos_;
  }

  LayoutValue Value() {
    SkipBlanks();
    if (pos_ == text_.size()) Fail(L"a value is missing");
    LayoutValue value;
    const wchar_t c = text_[pos_];
    if (c == L'\'') {
      value.kind = LayoutValue::Kind::Text;
      value.text = QuotedText();
    } else if (c == L'[') {
      value.kind = LayoutValue::Kind::Set;
      ++pos_;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == L']') {
        ++pos_;
        return value;
      }
      for (;;) {
        value.set.push_back(Name());
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == L']') break;
        Expect(L',');
      }
      ++pos_;
    } else if (c == L'-' || IsDigit(c)) {
      value.kind = LayoutValue::Kind::Number;
      value.number = Number();
    } else if (!IsNameStart(c)) {
      Fail(L"a value is a number in ASCII digits, a 'text', a name or a [set]");
    } else {
      value.kind = LayoutValue::Kind::Name;
      value.text = Name();
    }
    return value;
  }

  [[noreturn]] void Fail(std::wstring_view message) const { throw LayoutError(line_, message); }

 private:
  [[noreturn]] void FailName() const {
    Fail(pos_ < text_.size() && text_[pos_] > 0x7F
             ? L"a name holds ASCII letters, digits and _ only"
             : L"a name is missing");
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t')) ++pos_;
  }

  // 'text', where '' stands for one quote.
  std::wstring QuotedText() {
    std::wstring out;
    for (++pos_;; ++pos_) {
      if (pos_ == text_.size()) Fail(L"a text has no closing quote");
      if (text_[pos_] == L'\'') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {
          ++pos_;
        } else {
          ++pos_;
          return out;
        }
      }
      out += text_[pos_];
    }
  }

  int Number() {
    const bool negative = text_[pos_] == L'-';
    if (negative) ++pos_;
    const size_t start = pos_;
    const long long limit = negative ? 0x80000000LL : 0x7FFFFFFFLL;  // the range of int
    long long magnitude = 0;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      magnitude = magnitude * 10 + (text_[pos_] - L'0');
      if (magnitude > limit) Fail(L"a number is out of range");
      ++pos_;
    }
    if (start == pos_) Fail(L"a number has no digits");
    return static_cast<int>(negative ? -magnitude : magnitude);
  }

  std::wstring_view text_;
  size_t pos_ = 0;
  int line_;
};

bool StartsWithWord(std::wstring_view line, std::wstring_view word) {
  return line.substr(0, word.size()) == word &&
         (line.size() == word.size() || line[word.size()] == L' ' || line[word.size()] == L'\t');
}

const LayoutValue& Checked(const LayoutProperty& property, LayoutValue::Kind kind,
                           std::wstring_view kindName) {
  if (property.value.kind != kind) {
    throw LayoutError(property.line, property.name + L" needs " + std::wstring(kindName));
  }
  return property.value;
}

}  // namespace

LayoutError::LayoutError(int line, std::wstring_view message)
    : std::runtime_error("layout line " + std::to_string(line) + ": " + Utf8(message)),
      line_(line) {}

LayoutObject ParseLayout(std::string_view utf8) {
  // Windows editors begin a UTF-8 file with a byte-order mark.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  const std::optional<std::wstring> decoded = Utf16(utf8, InvalidUtf8::Refuse);
  if (!decoded) throw LayoutError(0, L"the text is not valid UTF-8");
  const std::wstring& text = *decoded;
  std::vector<LayoutObject> open;  // the object being read, and those it stands in
  LayoutObject root;
  bool haveRoot = false;
  int lineNumber = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t stop = text.find(L'\n', start);
    if (stop == std::wstring::npos) stop = text.size();
    std::wstring_view line(text.data() + start, stop - start);
    start = stop + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
    if (line.empty() || line.substr(0, 2) == L"//") continue;

    LineReader reader(line, lineNumber);
    if (StartsWithWord(line, L"object")) {
      if (haveRoot && open.empty()) reader.Fail(L"a layout holds one top object");
      // The message names no number: std::to_wstring would bring wide printf into the exe.
      if (open.size() == kMaxLayoutDepth) reader.Fail(L"objects nest too deep");
      reader.Name();  // the word itself
      LayoutObject object;
      object.line = lineNumber;
      object.name = reader.Name();
      reader.Expect(L':');
      object.className = reader.Name();
      if (!reader.AtEnd()) reader.Fail(L"unexpected text after the class name");
      open.push_back(std::move(object));
    } else if (StartsWithWord(line, L"end")) {
      reader.Name();
      if (!reader.AtEnd()) reader.Fail(L"unexpected text after end");
      if (open.empty()) reader.Fail(L"end without object");
      LayoutObject done = std::move(open.back());
      open.pop_back();
      if (open.empty()) {
        root = std::move(done);
        haveRoot = true;
      } else {
        open.back().children.push_back(std::move(done));
      }
    } else {
      if (open.empty()) reader.Fail(L"a property outside any object");
      LayoutProperty property;
      property.line = lineNumber;
      property.name = reader.Name();
      reader.Expect(L'=');
      property.value = reader.Value();
      if (!reader.AtEnd()) reader.Fail(L"unexpected text after the value");
      open.back().properties.push_back(std::move(property));
    }
  }
  if (!open.empty()) throw LayoutError(open.back().line, open.back().name + L" has no end");
  if (!haveRoot) throw LayoutError(lineNumber, L"the layout holds no object");
  return root;
}

int NumberOf(const LayoutProperty& property) {
  return Checked(property, LayoutValue::Kind::Number, L"a number").number;
}

const std::wstring& TextOf(const LayoutProperty& property) {
  return Checked(property, LayoutValue::Kind::Text, L"a quoted text").text;
}

const std::wstring& NameOf(const LayoutProperty& property) {
  return Checked(property, LayoutValue::Kind::Name, L"a name").text;
}

bool BooleanOf(const LayoutProperty& property) {
  const std::wstring& name = Checked(property, LayoutValue::Kind::Name, L"True or False").text;
  if (name == L"True") return true;
  if (name != L"False") throw LayoutError(property.line, property.name + L" needs True or False");
  return false;
}

const std::vector<std::wstring>& SetOf(const LayoutProperty& property) {
  return Checked(property, LayoutValue::Kind::Set, L"a [set]").set;
}

}  // namespace forms
