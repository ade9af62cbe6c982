// The real launcher under strain, driven from outside on a virtual desktop of this test's own: a
// thousand runs in a row, bad values and odd files where the program should be, children that
// crash, are killed or leave a grandchild behind, messages and clicks during the wait, and what
// the launcher leaves behind it. The console helper stands in for the program: it starts in
// tens of milliseconds, where a windowed one takes seconds under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cycles.h"
#include "tests/test_support.h"
#include "tests/timed.h"
#include "tests/ui_driver.h"

namespace {

using test::Dismiss;
using test::InstallHelper;
using test::kEnded;
using test::kFailed;
using test::kTarget;
using test::Long;
using test::Padded;
using test::Poll;
using test::Press;
using test::ScopedVariable;
using test::VisibleBox;

using test::kAnswerHighMilliseconds;
using test::kAnswerMedianMilliseconds;
using test::kMedianMargin;
using test::kTailMargin;

// The bounds of the timed checks, each from its promise or from the largest figure measured
// with a margin (tests/timed.h); the figures and their conditions are in docs/testing.md.
//
// Windows takes a window that has not answered a message within 5 s for hung (HungAppTimeout),
// as the Restart Manager and the end of the session do: no single answer may take longer.
constexpr DWORD kHungMilliseconds = 5000;
// The launch-failure box after the press, with no child and no wait, only the expansion, a
// failed CreateProcessW and the box: the median of three presses (the largest measured: 254 ms,
// in a fresh clone with every core busy), held as a tail for so few samples.
constexpr double kAtOnceMilliseconds = kTailMargin * 254;
// From the child's end to the box: the wait returns as the child's handle is signalled, and the
// box is made and shown. Over a thousand cycles, the median (the largest measured: 52 ms) and
// the 99th percentile (145 ms); the single one after the flood (417 ms).
constexpr double kBoxAfterEndMedianMilliseconds = kMedianMargin * 52;
constexpr double kBoxAfterEndHighMilliseconds = kTailMargin * 145;
constexpr double kBoxAfterFloodMilliseconds = kTailMargin * 417;
// A launcher that must not end is watched this long: over ten times the longest that one asked
// to end took to do so (from the box's OK or the end of the session to the process ended: 86 ms).
constexpr DWORD kExitLookMilliseconds = 1000;
// A check that a press or a click did nothing looks as long as the tail margin of the longest
// that the same press (97 ms) or click (127 ms) took to start a child, and at least twice as
// long as it took in the same run.
constexpr double kPressLookMilliseconds = kTailMargin * 97;
constexpr double kClickLookMilliseconds = kTailMargin * 127;
constexpr double kLookMargin = 2;

std::wstring Quoted(const std::wstring& path) {
  return L"\"" + path + L"\"";
}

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

BOOL CALLBACK MatchConsole(HWND window, LPARAM shown) {
  if (!IsWindowVisible(window) || ui::ClassOf(window) != L"WineConsoleClass") return TRUE;
  *reinterpret_cast<bool*>(shown) = true;
  return FALSE;
}

// Whether a console window is shown on this desktop. Wine shows one for each child that has a
// console of its own, and takes it away a moment after the child has ended: it may take the
// activation from the launcher's window after the box, and take it with it as it goes.
bool ConsoleShown() {
  bool shown = false;
  EnumWindows(MatchConsole, reinterpret_cast<LPARAM>(&shown));
  return shown;
}

// A process handle that ends the process, if it still runs, when it goes.
class OwnedProcess {
 public:
  explicit OwnedProcess(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedProcess(OwnedProcess&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedProcess& operator=(OwnedProcess&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~OwnedProcess() {
    if (handle_ == nullptr) return;
    if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(handle_, 1);
      WaitForSingleObject(handle_, 5000);
    }
    CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool Running() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  bool Ended(DWORD milliseconds) const {
    return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    return code;
  }

 private:
  HANDLE handle_;
};

// Starts a program here as the launcher starts its own: quoted, in a new console, no inheritance,
// on this desktop.
PROCESS_INFORMATION StartLikeTheLauncher(const std::wstring& path) {
  std::wstring commandLine = Quoted(path);
  std::wstring desktop = ui::DesktopName();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop.data();
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                      NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &child)) {
    ADD_FAILURE() << "the helper did not start: " << GetLastError();
  }
  return child;
}

class ReliabilityTest : public testing::Test, protected test::ProgramFilesStage {
 protected:
  // The launcher, every helper that a test started, and whatever the helper started, end with
  // the test.
  void TearDown() override {
    launcher.reset();
    EndStarted();
  }

  // Starts the launcher with this process's environment, and finds its window and two buttons.
  void StartLauncher(bool inheritHandles = false) {
    launcher.emplace(inheritHandles);
    form = launcher->Form();
    ASSERT_NE(form, nullptr);
    buttons = ui::Children(form, L"Button");
    ASSERT_EQ(buttons.size(), 2u);
  }

  // The child that the first click started, once the helper has recorded it.
  void OpenChild() {
    child = OpenStarted(0);
    ASSERT_NE(child.get(), nullptr);
  }

  // The opening of a test of the wait: the helper installed as the program, the launcher
  // started, Button 1 pressed, and the child that the press started.
  void StartWaiting() {
    ASSERT_NO_FATAL_FAILURE(InstallHelper(target));
    ASSERT_NO_FATAL_FAILURE(StartLauncher());
    const double pressed = test::Now();
    Press(buttons[0]);
    OpenChild();
    pressToChild = test::Now() - pressed;
  }

  // The index-th process that the helper recorded, waited for up to 10 s.
  OwnedProcess OpenStarted(size_t index) const {
    std::vector<DWORD> ids;
    if (!ui::WaitUntil([&] { return (ids = test::StartedProcesses(startsPath)).size() > index; })) {
      ADD_FAILURE() << "no process " << index << " started";
      return OwnedProcess();
    }
    const HANDLE process = OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[index]);
    EXPECT_NE(process, nullptr) << "process " << ids[index] << " is gone";
    return OwnedProcess(process);
  }

  const std::wstring reportPath = folder.Path() + L"\\report.txt";
  ScopedVariable reportVariable{L"HELPER_REPORT", reportPath.c_str()};
  std::optional<ui::Launcher> launcher;
  HWND form = nullptr;
  std::vector<HWND> buttons;
  OwnedProcess child;
  double pressToChild = 0;  // ms from StartWaiting's press to the child's start record
};

// --- Long use -------------------------------------------------------------------------------

int CyclesToRun() {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(L"RELIABILITY_CYCLES", value, 16);
  return length > 0 && length < 16 ? std::max(1, _wtoi(value)) : 1000;
}

TEST_F(ReliabilityTest, LongUseLeavesHandlesWindowsAndCycleTimeFlat) {
  InstallHelper(target);
  ScopedVariable noReport(L"HELPER_REPORT", nullptr);

  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  const DWORD processId = launcher->ProcessId();

  struct Sample {
    int cycle;
    int handles;
    size_t windows;
  };
  std::vector<Sample> samples;
  const int cycles = CyclesToRun();
  int done = 0, wrongText = 0, disabledBefore = 0;
  DWORD slowest = 0, slowestCycle = 0, slowestWhole = 0, total = 0;
  std::vector<double> boxesAt;
  const DWORD runStart = GetTickCount();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const test::Cycle run = test::RunCycle(form, buttons[0], processId);
    if (!run.enabledBefore) ++disabledBefore;
    if (!run.boxShown) {
      ADD_FAILURE() << "no box in cycle " << cycle;
      break;
    }
    const DWORD shown = run.shown;
    boxesAt.push_back(run.boxAt);
    if (!run.rightText) ++wrongText;
    if (!run.enabledAgain) {
      ADD_FAILURE() << "the window was not enabled again in cycle " << cycle;
      break;
    }
    const DWORD whole = run.whole;
    if (shown > slowest) {
      slowest = shown;
      slowestCycle = static_cast<DWORD>(cycle);
    }
    slowestWhole = std::max(slowestWhole, whole);
    total += whole;
    done = cycle;
    if (cycle == 1 || cycle % 100 == 0 || cycle == cycles) {
      samples.push_back({cycle, test::CountHandles(processId).all,
                         ui::ThreadWindows(launcher->ThreadId()).size()});
    }
  }
  const DWORD runTime = GetTickCount() - runStart;

  std::printf(
      "long use: %d of %d cycles in %lu ms, %lu ms a cycle on average, %lu ms the longest "
      "from click to enabled again\n",
      done, cycles, runTime, done > 0 ? total / static_cast<DWORD>(done) : 0, slowestWhole);
  std::printf("long use: click to box at most %lu ms (cycle %lu)\n", slowest, slowestCycle);
  // Each cycle's box after its child's own end stamp; the child ended before its box.
  const std::vector<double> ends = Ends();
  std::vector<double> boxAfterEnd;
  for (size_t i = 0; i < std::min(ends.size(), boxesAt.size()); ++i) {
    boxAfterEnd.push_back(boxesAt[i] - ends[i]);
  }
  const test::Spread afterEnd = test::SpreadOf(boxAfterEnd, 0.99);
  test::Timed("long-use.box-after-child-end", afterEnd, 0.99, kBoxAfterEndMedianMilliseconds,
              kBoxAfterEndHighMilliseconds);
  test::Timed("long-use.press-to-box.max", slowest, 0);
  for (const Sample& s : samples) {
    std::printf("long use: after cycle %4d: %d handles, %u windows\n", s.cycle, s.handles,
                static_cast<unsigned>(s.windows));
  }
  RecordProperty("cycles", done);
  RecordProperty("slowest_ms", static_cast<int>(slowest));
  ASSERT_FALSE(samples.empty());
  RecordProperty("handles_first", samples.front().handles);
  RecordProperty("handles_last", samples.back().handles);

  EXPECT_EQ(done, cycles);
  EXPECT_EQ(Starts(), done) << "one child a cycle";
  EXPECT_EQ(wrongText, 0);
  EXPECT_EQ(disabledBefore, 0) << "cycles that found the window disabled";
  EXPECT_EQ(ends.size(), boxesAt.size()) << "cycles whose child left no end stamp";
  EXPECT_LE(afterEnd.median, kBoxAfterEndMedianMilliseconds)
      << "the box came late after the child's end, in the median of the cycles";
  EXPECT_LE(afterEnd.high, kBoxAfterEndHighMilliseconds)
      << "the box came late after the child's end in more than one cycle in a hundred";
  // The first cycle makes what the box needs once; from then on nothing may pile up. The slack
  // is for Wine's own handles that come and go.
  constexpr int kSlack = 4;
  ASSERT_GE(samples.front().handles, 0) << "no handle list";
  for (const Sample& s : samples) {
    EXPECT_LE(s.handles, samples.front().handles + kSlack) << "after cycle " << s.cycle;
    EXPECT_EQ(s.windows, samples.front().windows) << "after cycle " << s.cycle;
  }
}

// --- Bad input ------------------------------------------------------------------------------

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
  ASSERT_TRUE(Poll([&] { return (box = VisibleBox(launcher->ProcessId())) != nullptr; }, 10000));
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
    ASSERT_TRUE(Poll([&] { return (box = VisibleBox(launcher->ProcessId())) != nullptr; }, 10000));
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

// --- Faults ---------------------------------------------------------------------------------

struct ChildEndCase {
  const char* name;
  bool crashes;  // an access violation; else the test ends the child from outside
};

class ChildEndTest : public ReliabilityTest, public testing::WithParamInterface<ChildEndCase> {};

TEST_P(ChildEndTest, ChildThatDiesIsReportedAsEnded) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", GetParam().crashes ? L"300" : L"60000");
  ScopedVariable crash(L"HELPER_CRASH", GetParam().crashes ? L"1" : nullptr);
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  if (!GetParam().crashes) TerminateProcess(child.get(), 1);
  ASSERT_TRUE(child.Ended(20000));
  const DWORD code = child.ExitCode();
  EXPECT_EQ(code, GetParam().crashes ? EXCEPTION_ACCESS_VIOLATION : 1u);
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  std::printf("fault %s: child ended with 0x%08lX, ended message shown\n", GetParam().name, code);
}

INSTANTIATE_TEST_SUITE_P(Ways, ChildEndTest,
                         testing::Values(ChildEndCase{"AccessViolation", true},
                                         ChildEndCase{"KilledFromOutside", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReliabilityTest, ChildThatLeavesAGrandchildIsReportedAsEndedAtOnce) {
  InstallHelper(target);
  // The grandchild lives a minute: a box that waited for it would come that long after the
  // child's end. The bound, half of that, says only that it did not.
  constexpr DWORD kGrandchildMilliseconds = 60000;
  constexpr DWORD kBound = kGrandchildMilliseconds / 2;
  ScopedVariable grandchild(L"HELPER_GRANDCHILD", std::to_wstring(kGrandchildMilliseconds).c_str());
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  Press(buttons[0]);
  const HWND box = launcher->Box(kBound + 10000);
  const double boxAt = test::Now();
  ASSERT_NE(box, nullptr) << "no box: the launcher waited for the grandchild";
  const std::vector<double> ends = Ends();
  ASSERT_EQ(ends.size(), 1u) << "the child left no end stamp";
  const double shown = boxAt - ends[0];
  test::Timed("grandchild.box-after-child-end", shown, kBound);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_LE(shown, kBound) << "the launcher waited for the grandchild";
  // The child has ended, as the box says; only the grandchild is left to look at.
  const OwnedProcess grandchildProcess = OpenStarted(1);
  ASSERT_NE(grandchildProcess.get(), nullptr);
  EXPECT_TRUE(grandchildProcess.Running()) << "the grandchild was ended";
  EXPECT_TRUE(Dismiss(form, box));
  EXPECT_TRUE(grandchildProcess.Running());
  std::printf(
      "fault grandchild: ended message %.0f ms after the child's end, grandchild still "
      "running\n",
      shown);
}

// What an installer (through the Restart Manager) or Windows sends to a program's window when
// the session ends: the question, then the outcome. Each is answered before Windows would take
// the window for hung; the question, asked a few times, in the median within one wait slice.
void EndSession(const char* figure, HWND form, BOOL ending, LPARAM reason) {
  constexpr int kQuestions = 5;
  std::vector<double> answers;
  for (int i = 0; i < kQuestions; ++i) {
    Sleep(test::SampleSpacing(i, kQuestions));
    const double start = test::Now();
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL,
                                    kHungMilliseconds, &answer))
        << "the question had no answer within " << kHungMilliseconds << " ms: a hung window";
    answers.push_back(test::Now() - start);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the launcher would keep the session";
  }
  const test::Spread spread = test::SpreadOf(answers, 0.9);
  test::Timed(std::string(figure) + ".session-question-answer", spread, 0.9,
              kAnswerMedianMilliseconds, kHungMilliseconds);
  EXPECT_LE(spread.median, kAnswerMedianMilliseconds)
      << "the question waited more than a slice for its answer, in the median";
  const double start = test::Now();
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(form, WM_ENDSESSION, ending, reason, SMTO_NORMAL,
                                  kHungMilliseconds, &answer))
      << "the outcome had no answer within " << kHungMilliseconds << " ms: a hung window";
  test::Timed(std::string(figure) + ".session-outcome-answer", test::Now() - start,
              kHungMilliseconds);
}

// Whether the launcher ends within 5 s of now; the time it took is a figure, which the look for
// a launcher that must not end (kExitLookMilliseconds) covers.
bool EndsSoon(const ui::Launcher& launcher, const char* figure, DWORD& code) {
  const double start = test::Now();
  const bool ended = launcher.Exited(kHungMilliseconds, code);
  if (ended) test::Timed(figure, test::Now() - start, kHungMilliseconds);
  return ended;
}

struct IdleEndCase {
  const char* name;
  BOOL ending;
  LPARAM reason;
  std::optional<bool> ends;  // nullopt: Windows ends the process itself, either is right
};

class IdleEndTest : public ReliabilityTest, public testing::WithParamInterface<IdleEndCase> {};

TEST_P(IdleEndTest, AnswersAndEndsWithZeroWhenAnInstallerAsks) {
  const IdleEndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  EndSession("idle", form, c.ending, c.reason);
  if (!c.ends) return;
  DWORD code = 1;
  if (*c.ends) {
    ASSERT_TRUE(EndsSoon(*launcher, "idle.session-end-to-exit", code))
        << "the launcher did not end within " << kHungMilliseconds << " ms";
    EXPECT_EQ(code, 0u);
  } else {
    EXPECT_FALSE(launcher->Exited(kExitLookMilliseconds, code))
        << "the launcher ended within the " << kExitLookMilliseconds << " ms watched";
    EXPECT_TRUE(IsWindowEnabled(form));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, IdleEndTest,
    testing::Values(IdleEndCase{"CloseApp", TRUE, ENDSESSION_CLOSEAPP, true},
                    IdleEndCase{"Cancelled", FALSE, ENDSESSION_CLOSEAPP, false},
                    IdleEndCase{"LogOff", TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ways to ask the launcher to end while it waits; the quit message goes to its thread's queue,
// not to a window.
struct EndRequestCase {
  const char* name;
  void (*send)(HWND form);
  bool ends = true;  // the program ends once the box is dismissed
};

class EndRequestTest : public ReliabilityTest,
                       public testing::WithParamInterface<EndRequestCase> {};

TEST_P(EndRequestTest, WaitGoesOnTheBoxShowsAndTheProgramThenEndsWithZeroIfAsked) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"3000");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  GetParam().send(form);

  // The wait goes on as long as the child runs: the launcher stays, disabled and without a box.
  int looks = 0;
  while (!child.Ended(50)) {
    ++looks;
    DWORD code = 0;
    ASSERT_FALSE(launcher->Exited(0, code)) << "the launcher ended during the wait";
    EXPECT_FALSE(IsWindowEnabled(form));
    EXPECT_EQ(VisibleBox(launcher->ProcessId()), nullptr);
  }
  EXPECT_GE(looks, 10) << "the child ended too soon for the request to land during the wait";
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  Press(GetDlgItem(box, IDOK));
  DWORD code = 1;
  if (!GetParam().ends) {
    EXPECT_TRUE(ui::WaitUntil([&] { return IsWindowEnabled(form) != FALSE; }));
    EXPECT_FALSE(launcher->Exited(kExitLookMilliseconds, code))
        << "the launcher ended within the " << kExitLookMilliseconds << " ms watched";
    return;
  }
  ASSERT_TRUE(EndsSoon(*launcher, "wait.ok-to-exit", code))
      << "the launcher did not end within " << kHungMilliseconds << " ms of the box's OK";
  EXPECT_EQ(code, 0u);
  std::printf("fault %s during the wait: box shown after the child, then exit code %lu\n",
              GetParam().name, code);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, EndRequestTest,
    testing::Values(
        EndRequestCase{"WmCloseToTheWindow", [](HWND form) { PostMessageW(form, WM_CLOSE, 0, 0); }},
        EndRequestCase{"WmQuitToTheThread",
                       [](HWND form) {
                         EXPECT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(form, nullptr),
                                                        WM_QUIT, 0, 0));
                       }},
        EndRequestCase{"InstallerClosesIt",
                       [](HWND form) { EndSession("wait", form, TRUE, ENDSESSION_CLOSEAPP); }},
        EndRequestCase{"SessionEndCancelled",
                       [](HWND form) { EndSession("wait", form, FALSE, ENDSESSION_CLOSEAPP); },
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReliabilityTest, FloodOfMessagesDuringTheWaitLeavesTheWindowAnsweringAndTheBoxOnTime) {
  // The child runs until the test ends it: the wait lasts as long as the flood needs.
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"60000");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());

  // How long the window takes to answer a sent message: one slice at most, and its queue.
  std::vector<double> answers;
  const auto answer = [&] {
    const double start = test::Now();
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, kHungMilliseconds, &result))
        << "no answer within " << kHungMilliseconds << " ms: a hung window";
    answers.push_back(test::Now() - start);
  };
  // Messages that any program may post to a window, none of them a command, with a sent one
  // after every thousand. A queue holds 10,000 posted messages on Windows; a refused one is
  // posted again.
  const UINT kinds[] = {WM_NULL, WM_MOUSEMOVE, WM_TIMER, WM_USER + 100, WM_SETCURSOR};
  constexpr int kMessages = 10000;
  int posted = 0, refused = 0;
  const DWORD postStart = GetTickCount();
  while (posted < kMessages && GetTickCount() - postStart < 20000) {
    if (!PostMessageW(form, kinds[posted % 5], 0, 0)) {
      ++refused;
      Sleep(1);
    } else if (++posted % 1000 == 0) {
      answer();
    }
  }
  const DWORD postTime = GetTickCount() - postStart;
  EXPECT_EQ(posted, kMessages);
  for (int i = 0; i < 5; ++i) answer();
  const test::Spread answered = test::SpreadOf(answers, 0.9);
  test::Timed("flood.answer", answered, 0.9, kAnswerMedianMilliseconds, kAnswerHighMilliseconds);
  EXPECT_LE(answered.median, kAnswerMedianMilliseconds)
      << "sent messages waited more than a slice for the pump, in the median";
  EXPECT_LE(answered.high, kAnswerHighMilliseconds)
      << "sent messages waited long for the pump in more than one in ten";
  EXPECT_TRUE(child.Running());
  EXPECT_FALSE(IsWindowEnabled(form));

  ASSERT_TRUE(TerminateProcess(child.get(), 0));
  // From the child's handle signalled to the box.
  ASSERT_TRUE(child.Ended(5000));
  const double ended = test::Now();
  HWND box = nullptr;
  ASSERT_TRUE(Poll([&] { return (box = VisibleBox(launcher->ProcessId())) != nullptr; }, 10000));
  const double boxAfter = test::Now() - ended;
  test::Timed("flood.box-after-child-end", boxAfter, kBoxAfterFloodMilliseconds);
  EXPECT_LE(boxAfter, kBoxAfterFloodMilliseconds) << "the box came late after the child's end";
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  EXPECT_EQ(Starts(), 1);
  std::printf(
      "fault flood: %d messages posted in %lu ms (%d refused at first), %u sent ones answered "
      "within %.0f ms, box %.0f ms after the child's end\n",
      posted, postTime, refused, static_cast<unsigned>(answers.size()), answered.max, boxAfter);
}

TEST_F(ReliabilityTest, RealClicksOnBothButtonsDuringTheWaitStartNothingAndCloseNothing) {
  InstallHelper(target);
  // The child runs until the test ends it, once the clicks are done.
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"60000");
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  // The click that starts the child: how long a click on button 1 takes to show as a child's
  // start, which the looks below for a click that acted cover.
  const double clicked = test::Now();
  ui::Click(buttons[0], [&] { return !IsWindowEnabled(form); });
  ASSERT_NO_FATAL_FAILURE(OpenChild());
  const double clickToChild = test::Now() - clicked;
  test::Timed("clicks.click-to-child-start", clickToChild, 0);
  const double look = std::max(kClickLookMilliseconds, kLookMargin * clickToChild);
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindowEnabled(form); }));
  // The same clicks at the end show that they arrive.
  constexpr int kClicks = 20;
  ui::ClickInTurn(buttons, kClicks);
  // A click that went through would start another child, or close the launcher.
  DWORD code = 0;
  const auto acted = [&] {
    return Starts() != 1 || launcher->Exited(0, code) || VisibleBox(launcher->ProcessId());
  };
  EXPECT_FALSE(Poll(acted, static_cast<DWORD>(look)))
      << "a click during the wait acted: " << Starts() << " children, box "
      << VisibleBox(launcher->ProcessId());
  ASSERT_FALSE(launcher->Exited(0, code)) << "a click closed the launcher";

  ASSERT_TRUE(TerminateProcess(child.get(), 0));
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  // A click kept anywhere would act now that the window takes input again: it would disable the
  // window at once, and start a child.
  EXPECT_FALSE(Poll([&] { return acted() || !IsWindowEnabled(form); }, static_cast<DWORD>(look)))
      << "a click kept from the wait acted after it: " << Starts() << " children";
  EXPECT_FALSE(launcher->Exited(0, code)) << "the launcher closed";
  std::printf("fault clicks: %d real clicks during the wait, %d child, launcher open\n", kClicks,
              Starts());

  // The same clicks, now that the window is enabled again, do what a click does; a change of the
  // activation between the press and the release would take the click away. So they wait for
  // the child's console to have gone, and the program, which has ended, is taken away: the box
  // comes at once, with no second child and console.
  EXPECT_TRUE(ui::WaitUntil([] { return !ConsoleShown(); }));
  ASSERT_TRUE(ui::WaitUntil([&] { return DeleteFileW(Long(target).c_str()) != FALSE; }))
      << "the program is still in use: " << GetLastError();
  const double last = test::Now();
  ui::ClickInTurn({buttons[0]}, 1);
  const HWND failed = launcher->Box();
  ASSERT_NE(failed, nullptr) << "the click on button 1 was lost";
  // The clicks above were sent as this one was; had they acted, they would have shown this soon.
  const double lastShown = test::Now() - last;
  test::Timed("clicks.click-to-failure-box", lastShown, look);
  EXPECT_LE(lastShown, look) << "a click that acts took longer to show than the looks above";
  EXPECT_EQ(ui::BoxText(failed), kFailed);
  EXPECT_TRUE(Dismiss(form, failed));
  EXPECT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == form; }));
  ui::ClickInTurn({buttons[1]}, 1);
  EXPECT_TRUE(launcher->Exited(5000, code)) << "the click on button 2 was lost";
}

// Accessibility tools and scripting tools press a button with BM_CLICK when the button itself is
// enabled, as the buttons of the disabled window are: the press must start nothing, and above
// all no second child with a wait inside the wait, whose end would enable the window while the
// first child still runs.
TEST_F(ReliabilityTest, ButtonPressedByMessageDuringTheWaitStartsNothing) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"60000");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindowEnabled(form); }));
  // Watched longer than the same press, before, took to start the first child.
  test::Timed("press.press-to-child-start", pressToChild, 0);
  const double look = std::max(kPressLookMilliseconds, kLookMargin * pressToChild);
  Press(buttons[0]);
  EXPECT_FALSE(Poll([&] { return Starts() != 1; }, static_cast<DWORD>(look)))
      << "the press started another child";
  EXPECT_FALSE(IsWindowEnabled(form));
  EXPECT_EQ(VisibleBox(launcher->ProcessId()), nullptr);
}

TEST_F(ReliabilityTest, ChildOutlivesALauncherKilledDuringTheWait) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"1500");
  ScopedVariable exitCode(L"HELPER_EXIT_CODE", L"7");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  ASSERT_TRUE(TerminateProcess(launcher->Process(), 1));
  DWORD code = 0;
  ASSERT_TRUE(launcher->Exited(5000, code));
  EXPECT_TRUE(child.Running()) << "the child went with the launcher";
  ASSERT_TRUE(child.Ended(10000));
  EXPECT_EQ(child.ExitCode(), 7u) << "the child did not end by itself";
  std::printf("fault launcher killed: child ran on and ended with %lu\n", child.ExitCode());
}

// --- Nothing leaks out ----------------------------------------------------------------------

TEST_F(ReliabilityTest, ChildGetsNoHandleAndNoConsoleOfTheLaunchers) {
  InstallHelper(target);
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"1500");
  // Inheritable handles of this process's, which the launcher gets as inheritable handles of its
  // own, at the same values; the helper looks for the first.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  std::vector<HANDLE> events;
  for (int i = 0; i < 8; ++i) events.push_back(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ScopedVariable handle(L"HELPER_HANDLE",
                        std::to_wstring(reinterpret_cast<UINT_PTR>(events[0])).c_str());

  // Once its report is written the helper only sleeps: its handles are all it will have.
  const auto countOnceReported = [](const std::wstring& report, DWORD processId) {
    EXPECT_TRUE(ui::WaitUntil([&] { return test::ReadReport(report).count("handle_valid") > 0; }));
    Sleep(200);
    return test::CountHandles(processId).all;
  };
  // The handles of the helper's own: started from here as the launcher starts it.
  int own = -1;
  {
    const std::wstring ownReport = folder.Path() + L"\\own.txt";
    ScopedVariable report(L"HELPER_REPORT", ownReport.c_str());
    ScopedVariable notCounted(L"HELPER_STARTS", nullptr);
    const PROCESS_INFORMATION started = StartLikeTheLauncher(target);
    ASSERT_NE(started.hProcess, nullptr);
    const OwnedProcess helper(started.hProcess);
    CloseHandle(started.hThread);
    own = countOnceReported(ownReport, started.dwProcessId);
  }

  ASSERT_NO_FATAL_FAILURE(StartLauncher(true));
  for (HANDLE event : events) CloseHandle(event);
  const test::HandleCount held = test::CountHandles(launcher->ProcessId());
  ASSERT_GE(held.inheritable, 8) << "the launcher has the handles to pass on";
  Press(buttons[0]);
  ASSERT_NO_FATAL_FAILURE(OpenChild());
  const int got = countOnceReported(reportPath, GetProcessId(child.get()));
  const auto seen = test::ReadReport(reportPath);
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(Dismiss(form, box));

  std::printf(
      "leaks handles: launcher holds %d handles, %d inheritable; child has %d, the same "
      "program started alone %d; handle seen %s, console processes %s\n",
      held.all, held.inheritable, got, own, seen.at("handle_valid").c_str(),
      seen.at("console_processes").c_str());
  EXPECT_EQ(got, own) << "the child has handles it did not open itself";
  EXPECT_EQ(seen.at("handle_valid"), "0");
  // A console of its own lists the child alone.
  EXPECT_EQ(seen.at("console_processes"), "1");
}

// Every file and folder under root, with size and last write time, by lower-case path; the
// folders in skip, and what they hold, left out.
void ReadTree(const std::wstring& root, const std::vector<std::wstring>& skip,
              std::map<std::wstring, std::wstring>& tree) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(Long(root + L"\\*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = root + L"\\" + name;
    std::wstring key = path;
    CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
    const ULONGLONG size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    const ULONGLONG written = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                              found.ftLastWriteTime.dwLowDateTime;
    tree[key] = std::to_wstring(size) + L" bytes, written " + std::to_wstring(written);
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      ReadTree(path, skip, tree);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Every key and value under key, by path; a value as its type and its bytes in hexadecimal.
void ReadKey(HKEY key, const std::wstring& path, std::map<std::wstring, std::wstring>& tree) {
  tree[path] = L"key";
  std::vector<wchar_t> name(32768);
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size()), type = 0,
          size = static_cast<DWORD>(data.size());
    LONG status =
        RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      nameLength = static_cast<DWORD>(name.size());
      status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    }
    if (status != ERROR_SUCCESS) break;
    std::wstring value = std::to_wstring(type) + L":";
    wchar_t hex[3];
    for (DWORD b = 0; b < size; ++b) {
      swprintf(hex, 3, L"%02x", data[b]);
      value += hex;
    }
    tree[path + L" : " + std::wstring(name.data(), nameLength)] = value;
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::wstring subName(name.data(), nameLength);
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, subName.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      ReadKey(sub, path + L"\\" + subName, tree);
      RegCloseKey(sub);
    } else {
      tree[path + L"\\" + subName] = L"key, not readable";
    }
  }
}

// What the prefix holds: the drive (but the given folders) and the three registry files' trees,
// HKEY_LOCAL_MACHINE (system.reg), HKEY_CURRENT_USER (user.reg) and HKEY_USERS\.DEFAULT
// (userdef.reg), read through the registry calls: Wine writes the files only every 30 seconds and
// when its server ends, so the files themselves lag behind what a program wrote.
struct PrefixState {
  std::map<std::wstring, std::wstring> files, registry;
};

PrefixState ReadPrefix(const std::vector<std::wstring>& skip) {
  PrefixState state;
  ReadTree(L"C:", skip, state.files);
  ReadKey(HKEY_LOCAL_MACHINE, L"HKLM", state.registry);
  ReadKey(HKEY_CURRENT_USER, L"HKCU", state.registry);
  HKEY defaultUser = nullptr;
  if (RegOpenKeyExW(HKEY_USERS, L".DEFAULT", 0, KEY_READ, &defaultUser) == ERROR_SUCCESS) {
    ReadKey(defaultUser, L"HKU\\.DEFAULT", state.registry);
    RegCloseKey(defaultUser);
  }
  return state;
}

// The entries that were added, removed or changed from before to after, by path.
std::map<std::wstring, std::string> Differences(const std::map<std::wstring, std::wstring>& before,
                                                const std::map<std::wstring, std::wstring>& after) {
  std::map<std::wstring, std::string> found;
  for (const auto& [path, value] : after) {
    const auto old = before.find(path);
    if (old == before.end()) {
      found[path] = "added " + test::Utf8(path) + " = " + test::Utf8(value);
    } else if (old->second != value) {
      found[path] = "changed " + test::Utf8(path) + " from " + test::Utf8(old->second) + " to " +
                    test::Utf8(value);
    }
  }
  for (const auto& [path, value] : before) {
    if (after.count(path) == 0) found[path] = "removed " + test::Utf8(path);
  }
  return found;
}

TEST_F(ReliabilityTest, NothingWrittenToDiskOrRegistryByARun) {
  InstallHelper(target);
  ScopedVariable noReport(L"HELPER_REPORT", nullptr);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::vector<std::wstring> skip = {std::wstring(temp), folder.Path()};
  for (std::wstring& path : skip) {
    if (path.back() == L'\\') path.pop_back();
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  }

  // Wine's own writes for any windowed program, which the launcher's run must not be blamed for:
  // a plain window that shows and closes itself, on this desktop, run first.
  const PrefixState start = ReadPrefix(skip);
  {
    ScopedVariable sleep(L"HELPER_SLEEP_MS", L"300");
    const PROCESS_INFORMATION started =
        StartLikeTheLauncher(test::ModuleFolder() + L"\\window_helper.exe");
    ASSERT_NE(started.hProcess, nullptr);
    const OwnedProcess plain(started.hProcess);
    CloseHandle(started.hThread);
    ASSERT_TRUE(plain.Ended(20000));
  }
  const PrefixState before = ReadPrefix(skip);
  const auto wineFiles = Differences(start.files, before.files);
  const auto wineRegistry = Differences(start.registry, before.registry);

  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  Press(buttons[0]);
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  Press(buttons[1]);
  DWORD code = 1;
  ASSERT_TRUE(launcher->Exited(5000, code));
  EXPECT_EQ(code, 0u);
  launcher.reset();
  const PrefixState after = ReadPrefix(skip);

  std::printf("leaks writes: %u files and folders, %u registry keys and values compared\n",
              static_cast<unsigned>(after.files.size()),
              static_cast<unsigned>(after.registry.size()));
  // Wine keeps the system parameters that a program sets until log-off only under this key,
  // and makes a parameter's key there, empty, when a program merely reads the parameter; on
  // Windows a read writes nothing.
  const std::wstring parameterCache = L"HKCU\\Software\\Wine\\Temporary System Parameters\\";
  const auto wineReadParameter = [&](const std::wstring& path) {
    const auto entry = after.registry.find(path);
    return path.compare(0, parameterCache.size(), parameterCache) == 0 &&
           entry != after.registry.end() && entry->second == L"key" &&
           before.registry.count(path) == 0;
  };
  int own = 0;
  const auto report = [&own](const char* where, const std::map<std::wstring, std::string>& wine,
                             const std::map<std::wstring, std::string>& found, auto alsoWine) {
    for (const auto& [path, line] : found) {
      if (wine.count(path) != 0) {
        std::printf("leaks writes: %s %s, as for any windowed program\n", where, line.c_str());
      } else if (alsoWine(path)) {
        std::printf("leaks writes: %s %s, Wine's record of a parameter read\n", where,
                    line.c_str());
      } else {
        ++own;
        ADD_FAILURE() << where << " " << line;
      }
    }
  };
  report("file", wineFiles, Differences(before.files, after.files),
         [](const std::wstring&) { return false; });
  report("registry", wineRegistry, Differences(before.registry, after.registry), wineReadParameter);
  std::printf("leaks writes: %d written by the run alone\n", own);
}

TEST(LauncherImageTest, ManifestAsksForTheRightsOfTheUserWhoStartsIt) {
  const std::wstring path = test::LauncherPath();
  const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  const HRSRC found =
      FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << "no manifest";
  const HGLOBAL loaded = LoadResource(image, found);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(image, found));
  FreeLibrary(image);

  // The attributes of the one requestedExecutionLevel element.
  const size_t element = manifest.find("<requestedExecutionLevel");
  ASSERT_NE(element, std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("<requestedExecutionLevel", element + 1), std::string::npos);
  const std::string tag = manifest.substr(element, manifest.find('>', element) - element);
  const auto attribute = [&tag](const std::string& name) {
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return std::string("(none)");
    const size_t start = at + name.size() + 3;
    return tag.substr(start, tag.find('"', start) - start);
  };
  std::printf("leaks elevation: requestedExecutionLevel level=%s uiAccess=%s\n",
              attribute("level").c_str(), attribute("uiAccess").c_str());
  EXPECT_EQ(attribute("level"), "asInvoker");
  EXPECT_EQ(attribute("uiAccess"), "false");
}

}  // namespace
