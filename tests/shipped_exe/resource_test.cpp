// The resources of the launcher's exe, read from the file as Windows reads them: their language,
// the version block's translation and strings, and the rights that the manifest asks for.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

struct Resource {
  std::wstring type;
  std::wstring name;
  LANGID language;
};

// A type or name as text: "#n" for a number, as the resource functions take it.
std::wstring IdText(LPCWSTR id) {
  return IS_INTRESOURCE(id) ? L"#" + std::to_wstring(reinterpret_cast<UINT_PTR>(id))
                            : std::wstring(id);
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<Resource>*>(list)->push_back({IdText(type), IdText(name), language});
  return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR list) {
  return EnumResourceLanguagesW(module, type, name, AddLanguage, list);
}

BOOL CALLBACK AddType(HMODULE module, LPWSTR type, LONG_PTR list) {
  return EnumResourceNamesW(module, type, AddName, list);
}

std::vector<Resource> ResourcesOf(const std::wstring& path) {
  std::vector<Resource> resources;
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return resources;
  EnumResourceTypesW(module, AddType, reinterpret_cast<LONG_PTR>(&resources));
  FreeLibrary(module);
  return resources;
}

TEST(ResourceTest, EveryResourceOfTheExeIsJapanese) {
  const auto resources = ResourcesOf(test::LauncherPath());
  std::vector<std::wstring> types;
  for (const Resource& resource : resources) {
    EXPECT_EQ(resource.language, kJapanese)
        << test::Utf8(resource.type) << " " << test::Utf8(resource.name);
    types.push_back(resource.type);
  }
  // The manifest, the icon (its group and its images), the layout and the version block.
  for (const wchar_t* type : {L"#24", L"#14", L"#3", L"#10", L"#16"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << test::Utf8(type);
  }
}

std::wstring VersionValue(const std::vector<BYTE>& block, const std::wstring& key) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return L"";
  return static_cast<const wchar_t*>(value);
}

TEST(ResourceTest, VersionBlockIsTranslatedIntoItsOwnLanguageAndNamesTheReleasedFile) {
  const std::wstring path = test::LauncherPath();
  DWORD ignored = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, sizeof *translation);
  EXPECT_EQ(translation->language, kJapanese);
  EXPECT_EQ(translation->codePage, 1200);  // UTF-16

  // The strings under the translation's name; a resource compiler that read the UTF-8 source in
  // another code page would give other characters here.
  wchar_t key[40];
  std::swprintf(key, 40, L"\\StringFileInfo\\%04X%04X\\", translation->language,
                translation->codePage);
  const std::wstring strings = key;
  EXPECT_EQ(VersionValue(block, strings + L"FileDescription"), L"エクセル起動ランチャー");
  EXPECT_EQ(VersionValue(block, strings + L"ProductName"), L"エクセル起動ランチャー");
  EXPECT_EQ(VersionValue(block, strings + L"OriginalFilename"), L"ExcelLauncher.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(VersionValue(block, strings + L"FileVersion"), numbers);
  EXPECT_EQ(VersionValue(block, strings + L"ProductVersion"), numbers);
}

TEST(ResourceTest, ManifestAsksForTheRightsOfTheUserWhoStartsIt) {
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
  std::printf(
      "rights asked for, which must be those of the user who starts it and no more (level "
      "asInvoker, uiAccess false): requestedExecutionLevel level=%s uiAccess=%s\n",
      attribute("level").c_str(), attribute("uiAccess").c_str());
  EXPECT_EQ(attribute("level"), "asInvoker");
  EXPECT_EQ(attribute("uiAccess"), "false");
}

}  // namespace
