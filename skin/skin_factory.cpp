// The control factory: every SkinClassName the kit knows and its creator.
#include <windows.h>
#include <commctrl.h>

#include "scoped_handle.h"
#include "skin_controls.h"
#include "skin_window.h"

namespace VQGUI {

namespace {

// Gives a creator for one wrapper class. The lambda captures nothing, so TCtrl alone decides which
// window class Create asks for, while the element supplies the rest, such as style and position.
// Without a window the wrapper is deleted and the caller gets null.
template <class TCtrl>
SkinControlCreator StandardControl() {
  return [](const skinxmlwin& element, HWND parent, UINT id) -> std::unique_ptr<SkinWindow> {
    auto control = std::make_unique<CSkinCtrlsT<TCtrl>>();
    if (!control->Create(parent, id, element)) return nullptr;
    return control;
  };
}

// CSkinStaticPicture has its own Create, which also loads the image; StandardControl would build a
// CSkinCtrlsT around it, whose Create hides that one and sets only the font.
std::unique_ptr<SkinWindow> MakePicture(const skinxmlwin& element, HWND parent, UINT id) {
  auto picture = std::make_unique<CSkinStaticPicture>();
  if (!picture->Create(parent, id, element)) return nullptr;
  return picture;
}

// The system's window classes the factory offers exist only once comctl32 registered
// them and the rich edit library is loaded; it stays loaded for the process.
void RegisterSystemClasses() {
  INITCOMMONCONTROLSEX classes = {sizeof(classes),
                                  ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_INTERNET_CLASSES};
  ::InitCommonControlsEx(&classes);
  wchar_t system[MAX_PATH] = L"";
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  // The call answers 0 on failure and the needed size when the buffer is too small; both leave
  // without a load, because a cut path must not reach LoadLibraryW.
  if (n == 0 || n >= MAX_PATH) return;
  // The full path keeps the library search order out of the load. The static is initialised once,
  // so a load that fails is not tried again.
  static platform::ScopedModule richEdit(
      ::LoadLibraryW((std::wstring(system) + L"\\riched20.dll").c_str()));
}

}  // namespace

SkinControlFactory& GetSkinControlFactory() {
  static SkinControlFactory factory;
  return factory;
}

void RegisterSkinControls() {
  SkinControlFactory& f = GetSkinControlFactory();
  // A filled map marks the work as done, so CreateSkinControl can call this each time; an entry
  // added before the first run would keep all of these out.
  if (!f.empty()) return;
  RegisterSystemClasses();
  f[L"skinxmlstatic"] = StandardControl<CStaticT<SkinWindow>>();
  f[L"skinxmlpicture"] = &MakePicture;
  // This and the next three use the same creator, so the element's Style has to tell group box,
  // push button, check box and radio button apart.
  f[L"skinxmlgroupbox"] = StandardControl<CButtonT<SkinWindow>>();
  f[L"skinxmlbutton"] = StandardControl<CButtonT<SkinWindow>>();
  f[L"skinxmlcheckbox"] = StandardControl<CButtonT<SkinWindow>>();
  f[L"skinxmlradiobox"] = StandardControl<CButtonT<SkinWindow>>();
  f[L"skinxmlcheckboxex"] = &CSkinCheckboxButton::Make;
  f[L"skinxmlcombobox"] = StandardControl<CComboBoxT<SkinWindow>>();
  f[L"skinxmllistbox"] = StandardControl<CListBoxT<SkinWindow>>();
  f[L"skinxmllistctrl"] = StandardControl<CListViewCtrlT<SkinWindow>>();
  f[L"skinxmltreectrl"] = StandardControl<CTreeViewCtrlT<SkinWindow>>();
  f[L"skinxmltablectrl"] = StandardControl<CTabCtrlT<SkinWindow>>();
  f[L"skinxmledit"] = StandardControl<CEditT<SkinWindow>>();
  f[L"skinxmlhotkey"] = StandardControl<CHotKeyCtrlT<SkinWindow>>();
  f[L"skinxmlrichedit"] = StandardControl<CRichEditCtrlT<SkinWindow>>();
  f[L"skinxmldatetime"] = StandardControl<CDateTimePickerCtrlT<SkinWindow>>();
  f[L"skinxmlmonthcalendar"] = StandardControl<CMonthCalendarCtrlT<SkinWindow>>();
  f[L"skinxmlhscrollbar"] = StandardControl<CScrollBarT<SkinWindow>>();
  f[L"skinxmlvscrollbar"] = StandardControl<CScrollBarT<SkinWindow>>();
  f[L"skinxmlslider"] = StandardControl<CTrackBarCtrlT<SkinWindow>>();
  f[L"skinxmlspin"] = StandardControl<CUpDownCtrlT<SkinWindow>>();
  f[L"skinxmlprogress"] = StandardControl<CProgressBarCtrlT<SkinWindow>>();
  f[L"skinxmlanimation"] = StandardControl<CAnimateCtrlT<SkinWindow>>();
  f[L"skinxmlipaddress"] = StandardControl<CIPAddressCtrlT<SkinWindow>>();
  f[L"skinxmlstaticex"] = &CSkinStaticEx::Make;
  f[L"skinxmlbmpbtn"] = &CSkinBitmapButton::Make;
  f[L"skinxmlclrbtn"] = &CSkinColorButton::Make;
  f[L"skinxmlhyperlink"] = &SkinHyperLink::Make;
  f[L"skinxmltablectrlex"] = &SkinTableCtrlEx::Make;
}

std::unique_ptr<SkinWindow> CreateSkinControl(const skinxmlwin& element, HWND parent, UINT id) {
  RegisterSkinControls();
  std::wstring className;
  if (!element.GetStringAttribute(L"SkinClassName", className)) return nullptr;
  SkinControlFactory& factory = GetSkinControlFactory();
  // find leaves the map alone, whereas operator[] would insert an empty std::function for an
  // unknown name, and calling that throws.
  auto it = factory.find(className);
  if (it == factory.end()) return nullptr;
  return it->second(element, parent, id);
}

}  // namespace VQGUI
