// Moving values between a dialog's controls and its members, in either direction, with
// the checks the dialogs ask for on the way back: an edit that must hold an integer of
// a range, or at most so many characters. A failed check shows its message (owned by
// the dialog, the program's title as caption, the exclamation icon), puts the focus back
// on the control and skips the rest of the exchange.
#pragma once
#include <windows.h>

#include <string>

class DataExchange {
 public:
  // `save`: from the controls into the members; otherwise the other way.
  DataExchange(HWND dialog, bool save) : dialog_(dialog), save_(save) {}

  bool saving() const { return save_; }
  HWND dialog() const { return dialog_; }
  // False once a check failed.
  bool ok() const { return !failed_; }
  // Whether an exchange is to run (nothing runs after a failed check).
  bool active() const { return !failed_; }
  void Fail(int id, const std::wstring& message);

 private:
  HWND dialog_;
  bool save_;
  bool failed_ = false;
};

void ExchangeText(DataExchange& dx, int id, std::wstring& value);
// On saving, a text of more than `maxChars` characters fails the exchange.
void ExchangeText(DataExchange& dx, int id, std::wstring& value, int maxChars);
// On saving, an empty text, one that is not a decimal integer, or one outside
// [min, max] fails the exchange.
void ExchangeInt(DataExchange& dx, int id, int& value, int min, int max);
void ExchangeCheck(DataExchange& dx, int id, int& value);
// The radio group whose first button is `firstId` (up to the next control with
// WS_GROUP): the index of the checked button, -1 when none is checked.
void ExchangeRadio(DataExchange& dx, int firstId, int& value);

// The messages of the two checks.
std::wstring IntRangeMessage(int min, int max);
std::wstring MaxCharsMessage(int maxChars);
