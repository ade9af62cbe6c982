#include "app/main_window.h"

#include <string>

#include "app/target_path.h"

TForm1* Form1 = nullptr;

namespace {

constexpr wchar_t kResultCaption[] = L"結果";
constexpr wchar_t kLaunchFailedText[] = L"エクセルを起動できませんでした";
constexpr wchar_t kEndedText[] = L"エクセルが終了しました";

// True for a drive path (C:\...) or a UNC path (\\server\...) without a double quote: only such
// a path names one file whatever the current folder is, and quoted whole it stays one argument.
bool NamesOneFile(const std::wstring& path) {
  const bool drive =
      path.size() >= 3 &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && path[2] == L'\\';
  const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
  return (drive || unc) && path.find(L'"') == std::wstring::npos;
}

// Re-enables the window when the command ends, by return or by exception.
class EnableOnExit {
 public:
  explicit EnableOnExit(TForm& form) : form_(form) {}
  EnableOnExit(const EnableOnExit&) = delete;
  EnableOnExit& operator=(const EnableOnExit&) = delete;
  ~EnableOnExit() { form_.SetEnabled(true); }

 private:
  TForm& form_;
};

}  // namespace

TNotifyEvent TForm1::MethodAddress(std::wstring_view Name) {
  if (Name == L"FormShow") return [this](TObject* Sender) { FormShow(Sender); };
  if (Name == L"Button1Click") return [this](TObject* Sender) { Button1Click(Sender); };
  if (Name == L"Button2Click") return [this](TObject* Sender) { Button2Click(Sender); };
  return nullptr;
}

TButton** TForm1::FieldAddress(std::wstring_view Name) {
  if (Name == L"Button1") return &Button1;
  if (Name == L"Button2") return &Button2;
  return nullptr;
}

void TForm1::FormShow(TObject*) {
  SetLeft(Screen->Width() - Width());
  SetTop(0);
}

void TForm1::Button1Click(TObject*) {
  // Expands the %NAME% references in Source from the launcher's environment. Result is empty
  // when the expansion does not fit in MAX_PATH units or fails.
  auto ExpandPathVariables = [](std::wstring Source, std::wstring& Result) {
    wchar_t buffer[MAX_PATH];
    const DWORD needed = ExpandEnvironmentStringsW(Source.c_str(), buffer, MAX_PATH);
    if (needed == 0 || needed > MAX_PATH) {
      Result.clear();
      return;
    }
    size_t length = 0;
    while (length < MAX_PATH && buffer[length] != L'\0') ++length;
    Result.assign(buffer, length);
  };

  SetEnabled(false);
  EnableOnExit enableAgain(*this);

  std::wstring path;
  ExpandPathVariables(kTargetPath, path);

  // A path that may name another file starts nothing: an unexpanded reference is looked for
  // beside the launcher and in the current folder, and a quote would end the quoted name early.
  bool started = false;
  if (NamesOneFile(path)) LaunchAndWait(L"\"" + path + L"\"", SW_SHOWNORMAL, &started, Process);

  // A child that ran is reported as ended, whatever its exit code, -1 included.
  Application->MessageBox(started ? kEndedText : kLaunchFailedText, kResultCaption, MB_OK);
}

void TForm1::Button2Click(TObject*) {
  Close();
}
