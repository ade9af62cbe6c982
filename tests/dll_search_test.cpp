// Where the launcher's process takes a DLL from that it, or a Windows DLL on its behalf, loads by
// name, once its start-up code has run: System32, never the exe's folder or the current folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "forms/application.h"
#include "tests/test_support.h"

namespace {

// Loads the DLL by name alone, as Windows' own DLLs load theirs, and unloads it again; true when
// it was found. Once unloaded, the next load by the same name searches again.
bool LoadsByName(const wchar_t* name) {
  const HMODULE module = LoadLibraryW(name);
  if (module == nullptr) return false;
  FreeLibrary(module);
  EXPECT_EQ(GetModuleHandleW(name), nullptr) << "still loaded: " << test::Utf8(name);
  return true;
}

// This process's DLL search is changed for good, so the test runs in a process of its own, as
// ctest runs every test; nothing else in this program runs the start-up code.
TEST(DllSearchTest, AfterStartUpADllBesideTheExeOrInTheCurrentFolderIsNotLoaded) {
  // planted.dll is built beside this test program; a copy of it under another name sits in the
  // current folder.
  const std::wstring besideExe = test::ModuleFolder() + L"\\planted.dll";
  ASSERT_NE(GetFileAttributesW(besideExe.c_str()), INVALID_FILE_ATTRIBUTES);
  test::ScratchFolder folder;
  ASSERT_TRUE(CopyFileW(besideExe.c_str(), (folder.Path() + L"\\current.dll").c_str(), FALSE));
  test::CurrentFolder current(folder.Path());

  // Before: Windows finds both, so what follows is the start-up code's doing.
  ASSERT_TRUE(LoadsByName(L"planted.dll"));
  ASSERT_TRUE(LoadsByName(L"current.dll"));

  Application->Initialize();

  EXPECT_FALSE(LoadsByName(L"planted.dll")) << "taken from the exe's folder";
  EXPECT_FALSE(LoadsByName(L"current.dll")) << "taken from the current folder";
  // A DLL of System32 that is not one of the known DLLs, which Windows maps from its own list.
  EXPECT_TRUE(LoadsByName(L"msimg32.dll"));
}

}  // namespace
