// The tray's two ways of filling texts: built-in wide formats through the runtime's
// _vsnwprintf (Microsoft rules: %s is a wide string), bounded and always terminated;
// and skin formats, which are never used as printf formats: their %s and %d are
// replaced by the given values in order and every other % is copied as it stands.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <string>

// The built-in format filled, cut at `maxUnits` units (the text always ends).
std::wstring FormatBounded(size_t maxUnits, const wchar_t* format, ...);

// The usual bound of the tray's texts.
constexpr size_t kTrayTextUnits = 1024;

// A value for a skin format: a text, or a number written in decimal.
class SkinFormatValue {
 public:
  SkinFormatValue(const std::wstring& text) : text_(text) {}          // NOLINT: implicit on purpose
  SkinFormatValue(const wchar_t* text) : text_(text ? text : L"") {}  // NOLINT
  SkinFormatValue(int number) : text_(std::to_wstring(number)) {}     // NOLINT
  SkinFormatValue(unsigned number) : text_(std::to_wstring(number)) {}       // NOLINT
  SkinFormatValue(long number) : text_(std::to_wstring(number)) {}           // NOLINT
  SkinFormatValue(unsigned long number) : text_(std::to_wstring(number)) {}  // NOLINT
  const std::wstring& text() const { return text_; }

 private:
  std::wstring text_;
};

// `format` with each %s or %d replaced by the next value (nothing once the values are
// used up); any other % text is copied unchanged.
std::wstring FillSkinFormat(const std::wstring& format,
                            std::initializer_list<SkinFormatValue> values);
