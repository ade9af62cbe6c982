// Under WoW64, where the launcher's users run it: a 32-bit process there gets the 32-bit Program
// Files as %ProgramFiles%, and the launcher must start the program there and never the one at
// the same place under the 64-bit Program Files. Runs in the 64-bit prefix alone
// (docs/testing.md).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/cycles.h"
#include "tests/support/program_files_stage.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_driver.h"

namespace {

using test::ScopedVariable;
using test::Variable;

struct FolderCase {
  const char* name;
  bool installed;  // the stand-in under the 32-bit Program Files
  const std::wstring& text;
};

class ProgramFilesTest : public testing::TestWithParam<FolderCase>,
                         protected test::ProgramFilesStage {
 protected:
  ~ProgramFilesTest() override {
    ui::WaitUntil([&] { return DeleteFileW(test::Long(decoy).c_str()) != FALSE; }, 5000);
  }

  const std::wstring decoy = Variable(L"ProgramW6432") + test::kTarget;
  const std::wstring reportPath = folder.Path() + L"\\report.txt";
  ScopedVariable reportVariable{L"HELPER_REPORT", reportPath.c_str()};
  // Long enough to see the window disabled while it runs.
  ScopedVariable sleepVariable{L"HELPER_SLEEP_MS", L"1000"};
};

TEST_P(ProgramFilesTest, TheProgramUnderTheThirtyTwoBitFolderRunsAndTheOtherNever) {
  ASSERT_TRUE(wow64) << "this test is for a 32-bit process on 64-bit Windows (WoW64)";
  const std::wstring folder32 = Variable(L"ProgramFiles(x86)");
  ASSERT_EQ(programFiles, folder32) << "this process's %ProgramFiles%";
  ASSERT_EQ(decoy.find(folder32), std::wstring::npos)
      << "the 64-bit folder is not apart from the 32-bit one: " << test::Utf8(decoy);
  const std::wstring helper = test::ModuleFolder() + L"\\window_helper.exe";
  // Both copies add to the same record of starts: the decoy would show there too.
  ASSERT_NO_FATAL_FAILURE(test::InstallHelper(decoy, helper));
  if (GetParam().installed) {
    ASSERT_NO_FATAL_FAILURE(test::InstallHelper(target, helper));
  }

  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  ui::Click(ui::Children(form, L"Button").at(0), [&] { return !IsWindowEnabled(form); });
  if (GetParam().installed) {
    ASSERT_TRUE(ui::WaitUntil([&] { return Starts() == 1; })) << "the stand-in did not start";
    EXPECT_FALSE(IsWindowEnabled(form)) << "the window is not disabled while the program runs";
  }
  const HWND box = launcher.Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), GetParam().text);
  EXPECT_EQ(Starts(), GetParam().installed ? 1 : 0) << "starts of the stand-in and the decoy";
  if (GetParam().installed) {
    EXPECT_EQ(Ends().size(), 1u) << "the box came before the program ended";
    const auto seen = test::ReadReport(reportPath);
    ASSERT_EQ(seen.count("module"), 1u);
    // Windows' paths are the same path in any case.
    EXPECT_EQ(_stricmp(seen.at("module").c_str(), test::Utf8(target).c_str()), 0)
        << seen.at("module") << " ran, not " << test::Utf8(target);
  }
  test::Press(GetDlgItem(box, IDOK));
  EXPECT_TRUE(ui::WaitUntil([&] { return IsWindowEnabled(form) != FALSE; }));
}

INSTANTIATE_TEST_SUITE_P(Wow64, ProgramFilesTest,
                         testing::Values(FolderCase{"StandIn", true, test::kEnded},
                                         FolderCase{"NoStandIn", false, test::kFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
