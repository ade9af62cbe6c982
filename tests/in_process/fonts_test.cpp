// The faces that Windows draws this program's windows with are found in the prefix that the tests
// run in, as on Windows: the window frame's caption buttons (close, minimise, maximise) are
// drawn with Marlett, and without it Wine draws the letters r, 0 and 1 there.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

// The face that a font of the given name and character set gets in a screen DC.
std::wstring FaceSelected(const wchar_t* name, BYTE charset) {
  const HFONT font =
      CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name);
  if (font == nullptr) return L"(no font)";
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = L"";
  const int length = GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return length > 0 ? face : L"(no face)";
}

TEST(BothFontsTest, MarlettIsTheFaceThatTheCaptionButtonsAreDrawnWith) {
  // CreateFontW makes a font of any name: where the face is missing, another of the character
  // set is selected in its place.
  EXPECT_EQ(test::Utf8(FaceSelected(L"Marlett", SYMBOL_CHARSET)), "Marlett");
}

}  // namespace
