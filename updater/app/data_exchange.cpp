/*
 * Moves one control's value per Exchange function, with the direction taken from dx.saving(). Each
 * function first asks dx.active(), so after a Fail the remaining calls of that pass leave their
 * members and controls alone. An id with no control is passed over without failing. Values stored
 * before the failed check stay stored, so a caller has to look at ok() before using the members as
 * a set.
 */
#include "data_exchange.h"

#include <cwchar>
#include <vector>

#include "app_services.h"
#include "log_format.h"
#include "vqlang.h"

namespace {

// Caption of the check messages: the program's title.
constexpr UINT kTitleText = 32793;

// The extra element holds the terminator. Returning data() builds the string up to the first null,
// so no padding gets into the result.
std::wstring ControlText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  return text.data();
}

bool IsRadioButton(HWND control) {
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  // The class is checked first because the low style bits mean something else for other window
  // classes.
  if (_wcsicmp(className, L"Button") != 0) return false;
  // The button type is a number in the low bits and not a set of flags, so it is masked out and
  // compared whole.
  const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The radio buttons from `first` up to the next control that starts a group.
std::vector<HWND> RadioGroup(HWND first) {
  std::vector<HWND> group;
  for (HWND control = first; control; control = GetWindow(control, GW_HWNDNEXT)) {
    // The first button normally carries WS_GROUP itself and must not end its own group.
    if (control != first && (GetWindowLongW(control, GWL_STYLE) & WS_GROUP)) break;
    if (IsRadioButton(control)) group.push_back(control);
  }
  return group;
}

}  // namespace

void DataExchange::Fail(int id, const std::wstring& message) {
  // Set before the box is tried, so the exchange counts as failed even when no message box service
  // is set.
  failed_ = true;
  const auto& box = GetAppServices().messageBox;
  if (box) box(dialog_, message, LangString(kTitleText), MB_OK | MB_ICONEXCLAMATION);
  if (HWND control = GetDlgItem(dialog_, id)) {
    SetFocus(control);
    // Selects the whole text, so the user's next typing replaces it.
    SendMessageW(control, EM_SETSEL, 0, -1);
  }
}

std::wstring IntRangeMessage(int min, int max) {
  return FormatLangText(L"请输入一个介于 %d 和 %d 之间的整数。", min, max);
}

std::wstring MaxCharsMessage(int maxChars) {
  return FormatLangText(L"请输入不超过 %d 个字符。", maxChars);
}

void ExchangeText(DataExchange& dx, int id, std::wstring& value) {
  if (!dx.active()) return;
  HWND control = GetDlgItem(dx.dialog(), id);
  if (!control) return;
  if (dx.saving())
    value = ControlText(control);
  else
    SetWindowTextW(control, value.c_str());
}

void ExchangeText(DataExchange& dx, int id, std::wstring& value, int maxChars) {
  if (!dx.active()) return;
  if (!dx.saving()) return ExchangeText(dx, id, value);
  HWND control = GetDlgItem(dx.dialog(), id);
  if (!control) return;
  // Read into a local string, so a text that is too long leaves the member unchanged.
  const std::wstring text = ControlText(control);
  if (static_cast<int>(text.size()) > maxChars) return dx.Fail(id, MaxCharsMessage(maxChars));
  value = text;
}

void ExchangeInt(DataExchange& dx, int id, int& value, int min, int max) {
  if (!dx.active()) return;
  HWND control = GetDlgItem(dx.dialog(), id);
  if (!control) return;
  if (!dx.saving()) {
    SetWindowTextW(control, std::to_wstring(value).c_str());
    return;
  }
  const std::wstring text = ControlText(control);
  // Only spaces are trimmed: "  42 " gives "42", while a tab makes the check fail.
  size_t start = text.find_first_not_of(L' ');
  size_t end = text.find_last_not_of(L' ');
  const std::wstring digits =
      start == std::wstring::npos ? std::wstring() : text.substr(start, end - start + 1);
  // Ten characters, a minus sign included, cannot overflow a long long. 9999999999 therefore
  // parses correctly and is then refused by the range test.
  bool number = !digits.empty() && digits.size() <= 10;
  long long parsed = 0;
  for (size_t i = 0; number && i < digits.size(); ++i) {
    // A minus passes only in front of something else; a lone "-" reaches the digit test and fails.
    if (i == 0 && digits[i] == L'-' && digits.size() > 1) continue;
    if (digits[i] < L'0' || digits[i] > L'9') number = false;
  }
  if (number) parsed = wcstoll(digits.c_str(), nullptr, 10);
  if (!number || parsed < min || parsed > max) return dx.Fail(id, IntRangeMessage(min, max));
  value = static_cast<int>(parsed);
}

void ExchangeCheck(DataExchange& dx, int id, int& value) {
  if (!dx.active()) return;
  HWND control = GetDlgItem(dx.dialog(), id);
  if (!control) return;
  if (dx.saving())
    value = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  else
    SendMessageW(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ExchangeRadio(DataExchange& dx, int firstId, int& value) {
  if (!dx.active()) return;
  HWND first = GetDlgItem(dx.dialog(), firstId);
  if (!first) return;
  const std::vector<HWND> group = RadioGroup(first);
  if (dx.saving()) {
    // With no button checked the value stays -1; when showing, -1 matches no index and clears the
    // whole group.
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (SendMessageW(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) value = static_cast<int>(i);
    return;
  }
  for (size_t i = 0; i < group.size(); ++i)
    SendMessageW(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED,
                 0);
}
