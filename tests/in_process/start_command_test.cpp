// The start-and-wait command of the main window, run in this process against real children
// placed where the command looks for its program.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/test_support.h"

namespace {

using test::kEnded;
using test::kFailed;
using test::kTarget;
using test::Padded;
using test::ScopedVariable;

class StartCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    boxes.whileShown = [this] { enabledWhileBoxShown.push_back(form.Enabled()); };
    const ProcessCalls real = form.Process;
    form.Process.Create = [this, real](LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa,
                                       LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags,
                                       LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si,
                                       LPPROCESS_INFORMATION pi) {
      commandLines.push_back(cmd);
      enabledWhileStarting = form.Enabled();
      return real.Create(app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
    };
    form.Process.ProcessMessages = [this, real] {
      enabledWhilePumping.push_back(form.Enabled());
      real.ProcessMessages();
    };
  }

  // Puts the helper where the command looks for its program under programFiles, and a decoy
  // where an unquoted path would find one first.
  static void InstallTarget(const std::wstring& programFiles) {
    const std::wstring target = programFiles + kTarget;
    test::CreateFolders(target.substr(0, target.find_last_of(L'\\')));
    ASSERT_TRUE(CopyFileW(test::HelperPath().c_str(), target.c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW(test::HelperPath().c_str(), test::DecoyPath(programFiles).c_str(), FALSE));
  }

  test::ScratchFolder folder;
  const std::wstring reportPath = folder.Path() + L"\\report.txt";
  ScopedVariable report{L"HELPER_REPORT", reportPath.c_str()};
  ScopedVariable sleep{L"HELPER_SLEEP_MS", L"250"};
  TForm1 form;
  test::RecordedBoxes boxes;
  std::vector<bool> enabledWhileBoxShown;
  std::vector<bool> enabledWhilePumping;
  std::optional<bool> enabledWhileStarting;
  std::vector<std::wstring> commandLines;  // as handed to process creation
};

struct CommandCase {
  const char* name;
  // ProgramFiles, from the scratch folder's path; nullopt leaves it undefined.
  std::function<std::optional<std::wstring>(const std::wstring& folder)> programFiles;
  bool installed;
  const wchar_t* exitCode;
  bool started;  // a child is created, and the ended message follows
  const wchar_t* variableName = L"ProgramFiles";
};

const CommandCase kCases[] = {
    {"ExitCodeZero", [](auto& f) { return f + L"\\Program Files"; }, true, L"0", true},
    {"ExitCodeThree", [](auto& f) { return f + L"\\Program Files"; }, true, L"3", true},
    // A child that ran and ended with -1 has still ended.
    {"ExitCodeMinusOne", [](auto& f) { return f + L"\\Program Files"; }, true, L"0xFFFFFFFF", true},
    {"SpacesParenthesesJapanese", [](auto& f) { return f + L"\\Program Files (x86)\\日本語"; },
     true, L"0", true},
    {"NameInOtherLetterCase", [](auto& f) { return f + L"\\Program Files"; }, true, L"0", true,
     L"PROGRAMFILES"},
    {"ExpansionOf259UnitsFits", [](auto& f) { return Padded(f, 259); }, true, L"0", true},
    {"NoProgramThere", [](auto& f) { return f + L"\\Program Files"; }, false, L"0", false},
    {"Undefined", [](auto&) { return std::nullopt; }, false, L"0", false},
    {"RelativeValue", [](auto&) { return L"Program Files"; }, true, L"0", false},
    {"ValueWithQuote", [](auto& f) { return f + L"\\a\" \"b"; }, false, L"0", false},
    {"ExpansionOf260UnitsDoesNotFit", [](auto& f) { return Padded(f, 260); }, true, L"0", false},
};

class CommandCaseTest : public StartCommandTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandCaseTest, ShowsTheOutcomeWithTheWindowDisabledUntilTheBoxIsDismissed) {
  const CommandCase& c = GetParam();
  // A relative value would be looked for from the current folder: put a program there.
  test::CurrentFolder here(folder.Path());
  const std::optional<std::wstring> value = c.programFiles(folder.Path());
  std::wstring expectedPath;
  if (value) {
    if (c.installed) InstallTarget(*value);
    expectedPath = *value + kTarget;
  }
  ScopedVariable programFiles(c.variableName, value ? value->c_str() : nullptr);
  ScopedVariable exitCode(L"HELPER_EXIT_CODE", c.exitCode);

  form.Button1Click(nullptr);

  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, c.started ? kEnded : kFailed);
  EXPECT_EQ(boxes.shown[0].caption, L"結果");
  EXPECT_EQ(boxes.shown[0].flags, static_cast<UINT>(MB_OK));
  EXPECT_EQ(enabledWhileBoxShown, std::vector<bool>{false});
  EXPECT_TRUE(form.Enabled());
  for (bool enabled : enabledWhilePumping) EXPECT_FALSE(enabled);

  const auto seen = test::ReadReport(reportPath);
  if (c.started) {
    EXPECT_EQ(enabledWhileStarting, false);
    EXPECT_FALSE(enabledWhilePumping.empty());
    // The command line is the quoted path and nothing else.
    EXPECT_EQ(seen.at("command_line"), test::Utf8(L"\"" + expectedPath + L"\""));
  } else {
    EXPECT_TRUE(seen.empty()) << "a program was started";
  }
  // Only a path that names the target is handed to process creation, quoted whole.
  const bool handedOver = c.started || c.name == std::string("NoProgramThere");
  EXPECT_EQ(commandLines, handedOver ? std::vector<std::wstring>{L"\"" + expectedPath + L"\""}
                                     : std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandCaseTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each click expands %ProgramFiles% anew: a value changed between clicks, as a change of the
// user's settings reaches a running program, is the one that the next click starts from.
TEST_F(StartCommandTest, EachClickExpandsProgramFilesAnew) {
  const std::wstring first = folder.Path() + L"\\First", second = folder.Path() + L"\\Second";
  InstallTarget(first);
  InstallTarget(second);
  const wchar_t* const values[] = {first.c_str(), second.c_str(), nullptr, first.c_str()};
  for (const wchar_t* value : values) {
    ScopedVariable programFiles(L"ProgramFiles", value);
    form.Button1Click(nullptr);
  }

  EXPECT_EQ(commandLines, (std::vector<std::wstring>{L"\"" + first + kTarget + L"\"",
                                                     L"\"" + second + kTarget + L"\"",
                                                     L"\"" + first + kTarget + L"\""}));
  std::vector<std::wstring> texts;
  for (const auto& box : boxes.shown) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{kEnded, kEnded, kFailed, kEnded}));
}

TEST_F(StartCommandTest, WindowIsEnabledAgainWhenTheCommandIsInterruptedByAnException) {
  ScopedVariable programFiles(L"ProgramFiles", (folder.Path() + L"\\Program Files").c_str());
  form.Process.Create = [](LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                           LPPROCESS_INFORMATION) -> BOOL { throw std::bad_alloc(); };
  EXPECT_THROW(form.Button1Click(nullptr), std::bad_alloc);
  EXPECT_TRUE(form.Enabled());
  EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
