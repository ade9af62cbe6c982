// The launcher's window in plain Win32, with no window layer: a 334 x 112 client area that stays
// on top, the same two push buttons in the same font, placed at the top-right of the primary
// screen before it first shows. The baseline and the wait loop both show it.
#pragma once

#include <windows.h>

// Shows the window and runs its message loop until the window is destroyed; returns wWinMain's
// exit code. onButton1, when not null, runs when Button 1 is pressed; Button 2 does nothing.
int RunPlainWindow(HINSTANCE instance, void (*onButton1)(HWND window));
