// A top-level window built from a layout resource, with the controls and handlers it names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/controls.h"
#include "forms/form_design.h"
#include "forms/layout.h"

class TForm : public TWinControl {
 public:
  ~TForm() override;

  // Keeps the focused control, to give it the focus again when the form is enabled and active.
  void SetEnabled(bool enabled) override;

  // Shows the form, running OnShow first while it is still hidden.
  void Show();
  // Closes the form; closing the application's main form ends the application.
  void Close();

  TNotifyEvent OnShow;

  // Gives the focus to the next or previous control in tab order, as Tab does.
  void SelectNext(bool forward);
  // Handles a key that moves the focus or presses a button; false for any other key.
  bool DialogKey(WPARAM key);
  // Sent by the pump for a key going down on the form (wParam: the key), answered 1 when taken:
  // in the window procedure, a handler's exception meets the same catch as a click's.
  static constexpr UINT kDialogKey = WM_APP + 2;

  // The form whose window this is, or nullptr for any window not made by this class.
  static TForm* FromHandle(HWND window);

  // Sent to a form that should become the active window again once it is enabled.
  static constexpr UINT kActivateAgain = WM_APP + 1;

 protected:
  TForm() = default;

  // Window class name, and name of the layout resource, as the form class is called.
  virtual const wchar_t* ClassName() const = 0;
  // The handler that the layout names as `Name`, or an empty one when the form has none.
  virtual TNotifyEvent MethodAddress(std::wstring_view Name) = 0;
  // The field that holds the control the layout names `Name`, or nullptr.
  virtual TButton** FieldAddress(std::wstring_view Name) = 0;

  // Builds the window from the layout resource named after the form's class; throws
  // forms::LayoutError for a layout it cannot follow, std::runtime_error when Windows refuses.
  void ReadLayout();
  void ReadLayout(const forms::LayoutObject& layout);

  virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void CreateFormWindow(const forms::FormDesign& design);
  void CreateControls(const forms::FormDesign& design);
  // Keeps the focused control, if it is one of this form's, as the one to focus again.
  void RememberFocus();
  void FocusActiveControl();
  static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };
  std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter> font_;
  std::vector<std::unique_ptr<TButton>> controls_;  // in tab order
  HWND activeControl_ = nullptr;                    // the control that had the focus last
};
