// The launcher's exe as a file, read with the PE format's own structures: what Windows XP SP2
// needs to load it, the protections of a downloaded program, and every function it imports.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The oldest Windows that has a function, as _WIN32_WINNT counts: 0x0500 for Windows 2000,
// 0x0501 for Windows XP.
constexpr WORD kWindows2000 = 0x0500;
constexpr WORD kWindowsXP = 0x0501;

struct Import {
  const char* dll;  // lower case
  const char* function;
  WORD since;
};

// Every function that the exe may import, with the oldest Windows that has it, as docs/testing.md
// says how it was looked up. A new import fails the test until it is looked up and added here.
constexpr Import kKnownImports[] = {
    {"gdi32", "CreateFontIndirectW", kWindows2000},
    {"gdi32", "DeleteObject", kWindows2000},
    {"gdi32", "GetDeviceCaps", kWindows2000},
    {"kernel32", "CloseHandle", kWindows2000},
    {"kernel32", "CreateProcessW", kWindowsXP},
    {"kernel32", "CreateSemaphoreW", kWindowsXP},
    {"kernel32", "DeleteCriticalSection", kWindowsXP},
    {"kernel32", "EnterCriticalSection", kWindowsXP},
    {"kernel32", "ExpandEnvironmentStringsW", kWindows2000},
    {"kernel32", "FindResourceW", kWindows2000},
    {"kernel32", "FreeLibrary", kWindowsXP},
    {"kernel32", "GetCurrentProcess", kWindowsXP},
    {"kernel32", "GetCurrentProcessId", kWindowsXP},
    {"kernel32", "GetCurrentThreadId", kWindowsXP},
    {"kernel32", "GetExitCodeProcess", kWindowsXP},
    {"kernel32", "GetLastError", kWindowsXP},
    {"kernel32", "GetModuleHandleA", kWindowsXP},
    {"kernel32", "GetModuleHandleW", kWindowsXP},
    {"kernel32", "GetProcAddress", kWindowsXP},
    {"kernel32", "GetStartupInfoW", kWindowsXP},
    {"kernel32", "GetSystemDirectoryW", kWindows2000},
    {"kernel32", "GetSystemTimeAsFileTime", kWindows2000},
    {"kernel32", "GetTickCount", kWindows2000},
    {"kernel32", "InitializeCriticalSection", kWindowsXP},
    {"kernel32", "IsProcessorFeaturePresent", kWindows2000},
    {"kernel32", "LeaveCriticalSection", kWindowsXP},
    {"kernel32", "LoadLibraryA", kWindowsXP},
    {"kernel32", "LoadLibraryExW", kWindows2000},
    {"kernel32", "LoadLibraryW", kWindowsXP},
    {"kernel32", "LoadResource", kWindows2000},
    {"kernel32", "LockResource", kWindows2000},
    {"kernel32", "MultiByteToWideChar", kWindows2000},
    {"kernel32", "QueryPerformanceCounter", kWindows2000},
    {"kernel32", "ReleaseSemaphore", kWindowsXP},
    {"kernel32", "SetLastError", kWindowsXP},
    {"kernel32", "SetUnhandledExceptionFilter", kWindowsXP},
    {"kernel32", "SizeofResource", kWindows2000},
    {"kernel32", "Sleep", kWindowsXP},
    {"kernel32", "TerminateProcess", kWindowsXP},
    {"kernel32", "TlsAlloc", kWindowsXP},
    {"kernel32", "TlsFree", kWindowsXP},
    {"kernel32", "TlsGetValue", kWindowsXP},
    {"kernel32", "TlsSetValue", kWindowsXP},
    {"kernel32", "VirtualProtect", kWindowsXP},
    {"kernel32", "VirtualQuery", kWindowsXP},
    {"kernel32", "WaitForSingleObject", kWindowsXP},
    {"kernel32", "WideCharToMultiByte", kWindows2000},
    {"msvcrt", "__p__commode", kWindows2000},
    {"msvcrt", "__p__fmode", kWindows2000},
    {"msvcrt", "__p__wcmdln", kWindows2000},
    {"msvcrt", "__set_app_type", kWindows2000},
    {"msvcrt", "__setusermatherr", kWindows2000},
    {"msvcrt", "__wgetmainargs", kWindows2000},
    {"msvcrt", "__winitenv", kWindows2000},
    {"msvcrt", "_amsg_exit", kWindows2000},
    {"msvcrt", "_cexit", kWindows2000},
    {"msvcrt", "_close", kWindows2000},
    {"msvcrt", "_errno", kWindows2000},
    {"msvcrt", "_exit", kWindows2000},
    {"msvcrt", "_initterm", kWindows2000},
    {"msvcrt", "_iob", kWindows2000},
    {"msvcrt", "_onexit", kWindows2000},
    {"msvcrt", "_open", kWindows2000},
    {"msvcrt", "_read", kWindows2000},
    {"msvcrt", "_write", kWindows2000},
    {"msvcrt", "abort", kWindows2000},
    {"msvcrt", "calloc", kWindows2000},
    {"msvcrt", "exit", kWindows2000},
    {"msvcrt", "fprintf", kWindows2000},
    {"msvcrt", "free", kWindows2000},
    {"msvcrt", "fwrite", kWindows2000},
    {"msvcrt", "malloc", kWindows2000},
    {"msvcrt", "memchr", kWindows2000},
    {"msvcrt", "memcmp", kWindows2000},
    {"msvcrt", "memcpy", kWindows2000},
    {"msvcrt", "memmove", kWindows2000},
    {"msvcrt", "memset", kWindows2000},
    {"msvcrt", "realloc", kWindows2000},
    {"msvcrt", "signal", kWindows2000},
    {"msvcrt", "strcmp", kWindows2000},
    {"msvcrt", "strlen", kWindows2000},
    {"msvcrt", "strncmp", kWindows2000},
    {"msvcrt", "vfprintf", kWindows2000},
    {"msvcrt", "wcslen", kWindows2000},
    {"user32", "AdjustWindowRectEx", kWindows2000},
    {"user32", "CallWindowProcW", kWindows2000},
    {"user32", "CreateWindowExW", kWindows2000},
    {"user32", "DefWindowProcW", kWindows2000},
    {"user32", "DestroyWindow", kWindows2000},
    {"user32", "DispatchMessageW", kWindows2000},
    {"user32", "EnableWindow", kWindows2000},
    {"user32", "GetActiveWindow", kWindows2000},
    {"user32", "GetAncestor", kWindows2000},
    {"user32", "GetClassLongW", kWindows2000},
    {"user32", "GetDC", kWindows2000},
    {"user32", "GetFocus", kWindows2000},
    {"user32", "GetKeyState", kWindows2000},
    {"user32", "GetNextDlgTabItem", kWindows2000},
    {"user32", "GetParent", kWindows2000},
    {"user32", "GetSysColor", kWindows2000},
    {"user32", "GetSystemMetrics", kWindows2000},
    {"user32", "GetWindowLongW", kWindows2000},
    {"user32", "GetWindowRect", kWindows2000},
    {"user32", "GetWindowTextLengthW", kWindows2000},
    {"user32", "GetWindowTextW", kWindows2000},
    {"user32", "IsChild", kWindows2000},
    {"user32", "IsWindowEnabled", kWindows2000},
    {"user32", "IsWindowVisible", kWindows2000},
    {"user32", "LoadCursorW", kWindows2000},
    {"user32", "LoadIconW", kWindows2000},
    {"user32", "LoadImageW", kWindows2000},
    {"user32", "MapWindowPoints", kWindows2000},
    {"user32", "MessageBoxW", kWindows2000},
    {"user32", "PeekMessageW", kWindows2000},
    {"user32", "PostMessageW", kWindows2000},
    {"user32", "PostQuitMessage", kWindows2000},
    {"user32", "RegisterClassExW", kWindows2000},
    {"user32", "ReleaseDC", kWindows2000},
    {"user32", "RemovePropW", kWindows2000},
    {"user32", "SendMessageW", kWindows2000},
    {"user32", "SetFocus", kWindows2000},
    {"user32", "SetForegroundWindow", kWindows2000},
    {"user32", "SetPropW", kWindows2000},
    {"user32", "SetWindowLongW", kWindows2000},
    {"user32", "SetWindowPos", kWindows2000},
    {"user32", "ShowWindow", kWindows2000},
    {"user32", "TranslateMessage", kWindows2000},
    {"user32", "UpdateWindow", kWindows2000},
    {"user32", "WaitMessage", kWindows2000},
};

// The exe's bytes, with the headers' places in them and the sections to find an RVA's bytes.
class Image {
 public:
  explicit Image(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    nt_ = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE) {
      nt_ = nullptr;
      return;
    }
    const size_t sections = static_cast<size_t>(dos->e_lfanew) + sizeof(DWORD) +
                            sizeof(IMAGE_FILE_HEADER) + nt_->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
      const auto* section = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (section != nullptr) sections_.push_back(*section);
    }
  }

  // The headers, or nullptr when the file is no PE image of 32 bits.
  const IMAGE_NT_HEADERS32* Headers() const { return nt_; }
  const IMAGE_DATA_DIRECTORY& Directory(int entry) const {
    return nt_->OptionalHeader.DataDirectory[entry];
  }

  // The object of type T at an RVA, or nullptr where the file has no such bytes.
  template <class T>
  const T* AtRva(DWORD rva) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
        return At<T>(section.PointerToRawData + (rva - section.VirtualAddress));
      }
    }
    return nullptr;
  }
  // The NUL-terminated text at an RVA.
  std::string TextAt(DWORD rva) const {
    const char* text = AtRva<char>(rva);
    if (text == nullptr) return {};
    const char* end = bytes_.data() + bytes_.size();
    return std::string(text, std::find(text, end, '\0'));
  }

 private:
  template <class T>
  const T* At(size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  std::vector<char> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every import as "dll!function", the DLL's name in lower case without ".dll"; "dll!#n" for an
// import by ordinal.
std::vector<std::string> ImportsOf(const Image& image) {
  std::vector<std::string> imports;
  const IMAGE_DATA_DIRECTORY& directory = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = image.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
    if (descriptor == nullptr || descriptor->Name == 0) break;
    std::string dll = Lower(image.TextAt(descriptor->Name));
    if (dll.size() > 4 && dll.substr(dll.size() - 4) == ".dll") dll.resize(dll.size() - 4);
    const DWORD names = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                            : descriptor->FirstThunk;
    for (DWORD thunk = names;; thunk += sizeof(IMAGE_THUNK_DATA32)) {
      const auto* entry = image.AtRva<IMAGE_THUNK_DATA32>(thunk);
      if (entry == nullptr || entry->u1.AddressOfData == 0) break;
      if (IMAGE_SNAP_BY_ORDINAL32(entry->u1.Ordinal)) {
        imports.push_back(dll + "!#" + std::to_string(IMAGE_ORDINAL32(entry->u1.Ordinal)));
      } else {
        // IMAGE_IMPORT_BY_NAME: a hint of two bytes, then the name.
        imports.push_back(dll + "!" + image.TextAt(entry->u1.AddressOfData + sizeof(WORD)));
      }
    }
  }
  return imports;
}

class ImageTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(image.Headers(), nullptr) << "not a 32-bit PE image"; }
  const Image image{test::LauncherPath()};
};

TEST_F(ImageTest, HeaderIsOneThatWindowsXpLoadsAsA32BitGuiProgram) {
  const IMAGE_NT_HEADERS32& headers = *image.Headers();
  EXPECT_EQ(headers.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(headers.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  const auto version = [](WORD major, WORD minor) { return major << 8 | minor; };
  EXPECT_LE(version(headers.OptionalHeader.MajorOperatingSystemVersion,
                    headers.OptionalHeader.MinorOperatingSystemVersion),
            version(5, 1));
  EXPECT_LE(version(headers.OptionalHeader.MajorSubsystemVersion,
                    headers.OptionalHeader.MinorSubsystemVersion),
            version(5, 1));
}

TEST_F(ImageTest, HasTheProtectionsOfADownloadedProgram) {
  const WORD characteristics = image.Headers()->OptionalHeader.DllCharacteristics;
  for (const auto& [flag, name] :
       {std::pair{IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "DYNAMIC_BASE"},
        {IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "NX_COMPAT"},
        {IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE"},
        {IMAGE_DLLCHARACTERISTICS_NO_SEH, "NO_SEH"}}) {
    EXPECT_TRUE(characteristics & flag) << name;
  }
  // A randomised base needs the relocations to move the image.
  EXPECT_FALSE(image.Headers()->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
  EXPECT_GT(image.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u);

  // The load configuration: of the size that Windows XP requires, with the DLLs that the exe's
  // DLLs import at start-up taken from System32 (DependentLoadFlags, Reserved1 in these headers).
  const IMAGE_DATA_DIRECTORY& directory = image.Directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
  EXPECT_EQ(directory.Size, 64u);
  const auto* config = image.AtRva<IMAGE_LOAD_CONFIG_DIRECTORY32>(directory.VirtualAddress);
  ASSERT_NE(config, nullptr) << "no load configuration";
  EXPECT_EQ(config->Size, 64u);
  EXPECT_EQ(config->Reserved1, 0x0800) << "DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32";
  // Windows XP reads the exception handler table behind the 64 bytes all the same.
  EXPECT_EQ(config->SEHandlerTable, 0u);
  EXPECT_EQ(config->SEHandlerCount, 0u);
}

TEST_F(ImageTest, ImportsOnlyFunctionsThatWindowsXpHas) {
  const std::vector<std::string> imports = ImportsOf(image);
  EXPECT_GT(imports.size(), 50u) << "the import table was not read";
  for (const std::string& import : imports) {
    const auto known =
        std::find_if(std::begin(kKnownImports), std::end(kKnownImports), [&](const Import& entry) {
          return import == std::string(entry.dll) + "!" + entry.function;
        });
    if (known == std::end(kKnownImports)) {
      ADD_FAILURE() << import << " is not in the table: look up the oldest Windows that has it";
    } else {
      EXPECT_LE(known->since, kWindowsXP) << import;
    }
  }
}

}  // namespace
