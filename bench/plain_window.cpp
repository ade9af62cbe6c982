#include "bench/plain_window.h"

namespace {

// The launcher's window class name, by which the tests' driver finds the window (the soak drives
// the wait loop so).
constexpr wchar_t kClassName[] = L"TForm1";
constexpr int kButton1 = 1, kButton2 = 2;

void (*button1Handler)(HWND) = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == kButton1 && HIWORD(wParam) == BN_CLICKED &&
      button1Handler != nullptr) {
    button1Handler(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void AddButton(HWND parent, int id, const wchar_t* caption, int left, int top, HFONT font) {
  const HWND button =
      CreateWindowExW(0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                      left, top, 175, 26, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                      GetModuleHandleW(nullptr), nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

}  // namespace

int RunPlainWindow(HINSTANCE instance, void (*onButton1)(HWND window)) {
  button1Handler = onButton1;
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_APPWINDOW;
  RECT outer{0, 0, 334, 112};
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  const int width = outer.right - outer.left;
  const HWND window =
      CreateWindowExW(exStyle, kClassName, L"Form1", style, GetSystemMetrics(SM_CXSCREEN) - width,
                      0, width, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);

  const HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, L"ＭＳ Ｐゴシック");
  AddButton(window, kButton1, L"エクセルを起動して終了を待つ", 76, 26, font);
  AddButton(window, kButton2, L"閉じる", 77, 54, font);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DeleteObject(font);
  return 0;
}
