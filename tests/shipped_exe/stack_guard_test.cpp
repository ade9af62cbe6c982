// The program's own stack protector (app/stack_guard.cpp) in the exe that ships, whose load
// configuration names the guard for the loader; in a helper built with the same guard code,
// options and entry point as the launcher: in_process/stack_guard_helper_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Where the exe's guard lies, and where its entry point, as offsets into the image; and the
// guard's value in the file.
struct GuardInImage {
  DWORD guard = 0, entry = 0;
  std::uint32_t inFile = 0;
};

template <class T>
T At(const std::vector<char>& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof value <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

GuardInImage ReadGuardInImage(const std::wstring& exe) {
  std::ifstream in(exe.c_str(), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  const auto headers = At<LONG>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
  const auto nt = At<IMAGE_NT_HEADERS32>(bytes, static_cast<std::size_t>(headers));
  // The file offset of an offset into the image, through the section that holds it.
  const auto inFile = [&](DWORD rva) -> std::size_t {
    const std::size_t sections = static_cast<std::size_t>(headers) +
                                 offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      const auto section =
          At<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
        return rva - section.VirtualAddress + section.PointerToRawData;
      }
    }
    return bytes.size();
  };
  const DWORD config =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].VirtualAddress;
  const auto cookie = At<IMAGE_LOAD_CONFIG_DIRECTORY32>(bytes, inFile(config)).SecurityCookie;
  GuardInImage image;
  image.entry = nt.OptionalHeader.AddressOfEntryPoint;
  if (config != 0 && cookie != 0) {
    image.guard = cookie - nt.OptionalHeader.ImageBase;
    image.inFile = At<std::uint32_t>(bytes, inFile(image.guard));
  }
  return image;
}

// The exe's guard when its entry point is about to run, seen from a debugger that stops it
// there, and once the program waits for input; zero for one that could not be read.
struct GuardsOfARun {
  std::uint32_t atEntry = 0, running = 0;
};

GuardsOfARun RunUnderDebugger(const std::wstring& exe, const GuardInImage& image) {
  GuardsOfARun guards;
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "the exe did not start: " << GetLastError();
    return guards;
  }
  DebugSetProcessKillOnExit(FALSE);
  char* base = nullptr;
  BYTE entryByte = 0;
  const auto readGuard = [&] {
    std::uint32_t value = 0;
    SIZE_T read = 0;
    ReadProcessMemory(process.hProcess, base + image.guard, &value, sizeof value, &read);
    return read == sizeof value ? value : 0;
  };
  for (bool atEntry = false; !atEntry;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 30000)) {
      ADD_FAILURE() << "no debug event: " << GetLastError();
      break;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        if (event.u.CreateProcessInfo.hFile != nullptr)
          CloseHandle(event.u.CreateProcessInfo.hFile);
        base = static_cast<char*>(event.u.CreateProcessInfo.lpBaseOfImage);
        // A breakpoint on the entry point's first instruction.
        const BYTE breakpoint = 0xCC;
        ReadProcessMemory(process.hProcess, base + image.entry, &entryByte, 1, nullptr);
        WriteProcessMemory(process.hProcess, base + image.entry, &breakpoint, 1, nullptr);
        FlushInstructionCache(process.hProcess, base + image.entry, 1);
        break;
      }
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        } else if (record.ExceptionAddress == base + image.entry) {
          guards.atEntry = readGuard();
          // The instruction back, and the thread back onto it.
          WriteProcessMemory(process.hProcess, base + image.entry, &entryByte, 1, nullptr);
          FlushInstructionCache(process.hProcess, base + image.entry, 1);
          CONTEXT context{};
          context.ContextFlags = CONTEXT_CONTROL;
          GetThreadContext(process.hThread, &context);
          context.Eip = reinterpret_cast<DWORD>(base + image.entry);
          SetThreadContext(process.hThread, &context);
          atEntry = true;
        }
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        ADD_FAILURE() << "the exe ended before its entry point";
        atEntry = true;
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  DebugActiveProcessStop(process.dwProcessId);
  if (WaitForInputIdle(process.hProcess, 30000) == 0) guards.running = readGuard();
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return guards;
}

// The guard starts as the loader leaves it: in the file it is the default that Windows 8 and
// later, and Wine, replace with a random value before the exe's first instruction; the entry
// point mixes more into it, and no two runs have the same.
TEST(BothStackGuardTest, TheShippedExeStartsFromTheLoadersGuardAndEachRunHasItsOwn) {
  const GuardInImage image = ReadGuardInImage(test::LauncherPath());
  ASSERT_NE(image.guard, 0u) << "the load configuration names no guard";
  EXPECT_EQ(image.inFile, 0xBB40E64Eu);

  GuardsOfARun runs[2];
  for (GuardsOfARun& run : runs) {
    run = RunUnderDebugger(test::LauncherPath(), image);
    std::printf("guard at the entry point %08lx, running %08lx\n",
                static_cast<unsigned long>(run.atEntry), static_cast<unsigned long>(run.running));
    EXPECT_NE(run.atEntry, 0u) << "not read";
    EXPECT_NE(run.atEntry, 0xBB40E64Eu) << "the loader did not set the guard";
    EXPECT_NE(run.running, 0u) << "not read";
    EXPECT_NE(run.running, run.atEntry) << "the entry point did not set the guard";
  }
  // Not the loader's values: Wine 8.0 gave two runs in a row the same one.
  EXPECT_NE(runs[0].running, runs[1].running);
}

}  // namespace
