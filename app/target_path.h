// Where the launcher finds the spreadsheet program that Button 1 starts, also read by the
// benchmark's wait loop (bench/wait_loop.cpp), which starts the same program; %ProgramFiles% is
// the folder for 32-bit programs on 64-bit Windows.
#pragma once

inline constexpr wchar_t kTargetPath[] = L"%ProgramFiles%\\Microsoft Office\\Office12\\EXCEL.EXE";
