// Bad input: bad values of ProgramFiles and odd files where the program should be.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using reliability::kHungMilliseconds;
using reliability::Quoted;
using reliability::ReliabilityTest;
using test::Dismiss;
using test::InstallHelper;
using test::kEnded;
using test::kFailed;
using test::kTailMargin;
using test::kTarget;
using test::Long;
using test::Padded;
using test::Press;
using test::ScopedVariable;
using test::VisibleBox;

// The launch-failure box after the press, with no child and no wait, only the expansion, a
// failed CreateProcessW and the box: the median of three presses, held as a tail for so few
// samples, over the largest measured (docs/testing.md, "Timed checks").
constexpr double kAtOnceMilliseconds = kTailMargin * 254;

void WriteBytes(const std::wstring& path, const void* bytes, DWORD size) {
  const HANDLE file =
      CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << test::Utf8(path);
  DWORD written = 0;
  EXPECT_TRUE(size == 0 || WriteFile(file, bytes, size, &written, nullptr));
  CloseHandle(file);
}

// A well-formed 32-bit PE header for the MIPS R4000 (machine 0x166), which neither x86 nor x64
// Windows runs.
void WriteMipsProgram(const std::wstring& path) {
  BYTE image[512]{};
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image);
  dos->e_magic = IMAGE_DOS_SIGNATURE;
  dos->e_lfanew = 0x40;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(image + 0x40);
  nt->Signature = IMAGE_NT_SIGNATURE;
  nt->FileHeader.Machine = 0x166;  // IMAGE_FILE_MACHINE_R4000
  nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
  nt->FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE;
  IMAGE_OPTIONAL_HEADER32& o = nt->OptionalHeader;
  o.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  o.AddressOfEntryPoint = 0x1000;
  o.ImageBase = 0x400000;
  o.SectionAlignment = 0x1000;
  o.FileAlignment = 0x200;
  o.MajorOperatingSystemVersion = o.MajorSubsystemVersion = 4;
  o.SizeOfImage = 0x2000;
  o.SizeOfHeaders = 0x200;
  o.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
  o.SizeOfStackReserve = o.SizeOfHeapReserve = 0x100000;
  o.SizeOfStackCommit = o.SizeOfHeapCommit = 0x1000;
  o.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  WriteBytes(path, image, sizeof image);
}

struct InputCase {
  const char* name;
  // ProgramFiles as the launcher starts with it, from the scratch folder; nullopt: undefined.
  std::optional<std::wstring> (*value)(const std::wstring& scratch);
  // Puts what the case needs on disk: expanded is the value with the target appended (the
  // unexpanded reference for an undefined value).
  void (*prepare)(const std::wstring& scratch, const std::wstring& expanded);
  bool starts;  // the value is a good one and the program is there
};

void Nothing(const std::wstring&, const std::wstring&) {}

// The program at its path, and a decoy where the path, unquoted, would be taken to end.
void InstallWithDecoy(const std::wstring&, const std::wstring& expanded) {
  InstallHelper(expanded);
  InstallHelper(test::DecoyPath(expanded.substr(0, expanded.size() - wcslen(kTarget))));
}

const InputCase kInputCases[] = {
    // Decoys stand where a launcher that went on anyway would find a program: under the current
    // folder, which is the scratch folder here, or where a quote would end the program's name.
    {"Undefined", [](auto&) -> std::optional<std::wstring> { return std::nullopt; },
     [](auto& scratch, auto& expanded) { InstallHelper(scratch + L"\\" + expanded); }, false},
    {"Empty", [](auto&) -> std::optional<std::wstring> { return L""; }, Nothing, false},
    {"Relative", [](auto&) -> std::optional<std::wstring> { return L"Program Files"; },
     [](auto& scratch, auto& expanded) { InstallHelper(scratch + L"\\" + expanded); }, false},
    {"DoubleQuote", [](auto& s) -> std::optional<std::wstring> { return s + L"\\a\" \"b"; },
     [](auto& scratch, auto&) { InstallHelper(scratch + L"\\a.exe"); }, false},
    {"Expansion259UnitsNamingNothing",
     [](auto& s) -> std::optional<std::wstring> { return Padded(s, 259); }, Nothing, false},
    // The whole path, and the path cut to fit MAX_PATH.
    {"Expansion260Units", [](auto& s) -> std::optional<std::wstring> { return Padded(s, 260); },
     [](auto&, auto& expanded) {
       InstallHelper(expanded);
       InstallHelper(expanded.substr(0, MAX_PATH - 1));
     },
     false},
    {"Expansion32767Characters",
     [](auto& s) -> std::optional<std::wstring> { return Padded(s, 32767); }, Nothing, false},
    {"FolderNamedLikeTheProgram",
     [](auto& s) -> std::optional<std::wstring> { return s + L"\\Program Files"; },
     [](auto&, auto& expanded) { test::CreateFolders(expanded); }, false},
    {"TextFile", [](auto& s) -> std::optional<std::wstring> { return s + L"\\Program Files"; },
     [](auto&, auto& expanded) {
       test::CreateFolders(expanded.substr(0, expanded.find_last_of(L'\\')));
       const char text[] = "This is a spreadsheet, not a program.\r\n";
       WriteBytes(expanded, text, sizeof text - 1);
     },
     false},
    {"ZeroByteFile", [](auto& s) -> std::optional<std::wstring> { return s + L"\\Program Files"; },
     [](auto&, auto& expanded) {
       test::CreateFolders(expanded.substr(0, expanded.find_last_of(L'\\')));
       WriteBytes(expanded, nullptr, 0);
     },
     false},
    {"ProgramForAnotherMachine",
     [](auto& s) -> std::optional<std::wstring> { return s + L"\\Program Files"; },
     [](auto&, auto& expanded) {
       test::CreateFolders(expanded.substr(0, expanded.find_last_of(L'\\')));
       WriteMipsProgram(expanded);
     },
     false},
    {"SpacesAndParentheses",
     [](auto& s) -> std::optional<std::wstring> { return s + L"\\Program Files (x86)"; },
     InstallWithDecoy, true},
    {"JapaneseCharacters",
     [](auto& s) -> std::optional<std::wstring> { return s + L"\\プログラム ファイル"; },
     InstallWithDecoy, true},
};

class BadInputTest : public ReliabilityTest, public testing::WithParamInterface<InputCase> {};

TEST_P(BadInputTest, FailsAtOnceStartingNothingAndTheNextClickWorksOrStartsTheExactPath) {
  const InputCase& c = GetParam();
  test::CurrentFolder here(folder.Path());
  const std::optional<std::wstring> value = c.value(folder.Path());
  const std::wstring expanded = (value ? *value : L"%ProgramFiles%") + kTarget;
  c.prepare(folder.Path(), expanded);
  ASSERT_FALSE(HasFatalFailure());
  ScopedVariable programFilesValue(L"ProgramFiles", value ? value->c_str() : nullptr);

  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  const double start = test::Now();
  Press(buttons[0]);
  HWND box = nullptr;
  ASSERT_TRUE(ui::WaitUntil([&] { return (box = VisibleBox(launcher->ProcessId())) != nullptr; },
                            10000, ui::kFinePollMilliseconds));
  const double shown = test::Now() - start;
  const std::wstring text = ui::BoxText(box);
  EXPECT_FALSE(IsWindowEnabled(form));
  ASSERT_TRUE(Dismiss(form, box));
  std::printf("bad input %s: %s after %.0f ms, %d starts\n", c.name,
              text == kEnded    ? "ended"
              : text == kFailed ? "launch failure"
                                : test::Utf8(text).c_str(),
              shown, Starts());
  if (c.starts) {
    EXPECT_EQ(text, kEnded);
    EXPECT_EQ(Starts(), 1);
    EXPECT_EQ(test::ReadReport(reportPath)["command_line"], test::Utf8(Quoted(expanded)));
    return;
  }
  EXPECT_EQ(text, kFailed);
  // Two presses more, which fail as the first did: the median of the three at once, and none so
  // late as a hung window. That each click expands the path anew, so that a good value then
  // starts the program, StartCommandTest.EachClickExpandsProgramFilesAnew shows.
  std::vector<double> presses{shown};
  for (int i = 0; i < 2; ++i) {
    const double again = test::Now();
    Press(buttons[0]);
    ASSERT_TRUE(ui::WaitUntil([&] { return (box = VisibleBox(launcher->ProcessId())) != nullptr; },
                              10000, ui::kFinePollMilliseconds));
    presses.push_back(test::Now() - again);
    EXPECT_EQ(ui::BoxText(box), kFailed);
    ASSERT_TRUE(Dismiss(form, box));
  }
  const test::Spread spread = test::SpreadOf(presses, 0.9);
  test::Timed("bad-input.failure-box-after-press", spread, 0.9, kAtOnceMilliseconds,
              kHungMilliseconds);
  EXPECT_LE(spread.median, kAtOnceMilliseconds)
      << "the failure box did not come at once after the press, in the median of three";
  EXPECT_LE(spread.max, kHungMilliseconds) << "a press took as long as a hung window";
  EXPECT_EQ(Starts(), 0) << "a program was started";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
