// Reading of the text that describes a form: its properties and the controls on it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// One property value as written in a layout: a number, a quoted text, a name or a [set].
struct LayoutValue {
  enum class Kind { Number, Text, Name, Set };
  Kind kind = Kind::Number;
  int number = 0;
  std::wstring text;              // Text and Name
  std::vector<std::wstring> set;  // Set
};

struct LayoutProperty {
  std::wstring name;  // may be dotted, as in Font.Height
  LayoutValue value;
  int line = 0;
};

// An `object Name: Class ... end` block with its properties in the order written.
struct LayoutObject {
  std::wstring name;
  std::wstring className;
  std::vector<LayoutProperty> properties;
  std::vector<LayoutObject> children;
  int line = 0;
};

// How deep objects may nest: the form, its controls, and controls inside a container control.
// The limit also bounds the recursion in destroying a LayoutObject.
constexpr size_t kMaxLayoutDepth = 3;

// Parses a layout held as UTF-8 text, which may begin with a byte-order mark; throws LayoutError
// with the line at fault. Names are identifiers of ASCII letters, digits and _, joined by dots as
// in Font.Height; numbers are ASCII digits after an optional minus, within the range of int.
LayoutObject ParseLayout(std::string_view utf8);

// Checked access to a property's value, throwing LayoutError on a value of another kind.
int NumberOf(const LayoutProperty& property);
const std::wstring& TextOf(const LayoutProperty& property);
const std::wstring& NameOf(const LayoutProperty& property);
bool BooleanOf(const LayoutProperty& property);
const std::vector<std::wstring>& SetOf(const LayoutProperty& property);

// A layout that cannot be read or that asks for something the window layer lacks. what() says
// "layout line N: ..." in UTF-8.
class LayoutError : public std::runtime_error {
 public:
  LayoutError(int line, std::wstring_view message);
  int Line() const { return line_; }

 private:
  int line_;
};

}  // namespace forms
