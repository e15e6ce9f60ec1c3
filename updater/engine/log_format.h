// Formatting with a language string as the format. The strings come from language
// files outside the program, so a format is used only when its conversions match the
// kinds of the given arguments one for one; otherwise the text stays unformatted.
// Formatting follows the Microsoft C runtime (%s is a wide string in a wide format).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

enum class FormatArgKind : uint8_t { Int32, Int64, Double, WideString, NarrowString, Pointer };

// True when every conversion of `format` is known (no %n), no width or precision
// written in it passes 1024, and the conversions, '*' widths and precisions included,
// take exactly `count` arguments of `kinds`.
bool FormatMatchesArguments(const wchar_t* format, const FormatArgKind* kinds, size_t count);

// Formats with the runtime's _vscwprintf/_vsnwprintf. Use FormatLangText.
std::wstring FormatRuntimeVarargs(const wchar_t* format, ...);

namespace format_detail {

template <typename T, typename = void>
struct ArgTraits;  // an argument of a kind no conversion takes

template <typename T>
struct ArgTraits<
    T, std::enable_if_t<(std::is_integral<T>::value || std::is_enum<T>::value) && sizeof(T) <= 4>> {
  static constexpr FormatArgKind kind = FormatArgKind::Int32;
  static int32_t Pass(T v) { return static_cast<int32_t>(v); }
};
template <typename T>
struct ArgTraits<
    T, std::enable_if_t<(std::is_integral<T>::value || std::is_enum<T>::value) && sizeof(T) == 8>> {
  static constexpr FormatArgKind kind = FormatArgKind::Int64;
  static int64_t Pass(T v) { return static_cast<int64_t>(v); }
};
template <typename T>
struct ArgTraits<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  static constexpr FormatArgKind kind = FormatArgKind::Double;
  static double Pass(T v) { return static_cast<double>(v); }
};
template <>
struct ArgTraits<wchar_t*> {
  static constexpr FormatArgKind kind = FormatArgKind::WideString;
  static const wchar_t* Pass(const wchar_t* v) { return v; }
};
template <>
struct ArgTraits<const wchar_t*> : ArgTraits<wchar_t*> {};
template <>
struct ArgTraits<std::wstring> {
  static constexpr FormatArgKind kind = FormatArgKind::WideString;
  static const wchar_t* Pass(const std::wstring& v) { return v.c_str(); }
};
template <>
struct ArgTraits<char*> {
  static constexpr FormatArgKind kind = FormatArgKind::NarrowString;
  static const char* Pass(const char* v) { return v; }
};
template <>
struct ArgTraits<const char*> : ArgTraits<char*> {};
template <>
struct ArgTraits<std::string> {
  static constexpr FormatArgKind kind = FormatArgKind::NarrowString;
  static const char* Pass(const std::string& v) { return v.c_str(); }
};
template <typename T>
struct ArgTraits<T*, std::enable_if_t<!std::is_same<std::remove_cv_t<T>, wchar_t>::value &&
                                      !std::is_same<std::remove_cv_t<T>, char>::value>> {
  static constexpr FormatArgKind kind = FormatArgKind::Pointer;
  static const void* Pass(T* v) { return static_cast<const void*>(v); }
};
template <>
struct ArgTraits<std::nullptr_t> {
  static constexpr FormatArgKind kind = FormatArgKind::Pointer;
  static const void* Pass(std::nullptr_t) { return nullptr; }
};

template <typename T>
using Traits = ArgTraits<std::decay_t<T>>;

}  // namespace format_detail

// `format` filled with `args` when they fit its conversions, else `format` itself.
template <typename... Args>
std::wstring FormatLangText(const wchar_t* format, const Args&... args) {
  if (!format) return std::wstring();
  constexpr size_t n = sizeof...(Args);
  const FormatArgKind kinds[n + 1] = {format_detail::Traits<Args>::kind..., FormatArgKind::Int32};
  if (!FormatMatchesArguments(format, kinds, n)) return std::wstring(format);
  return FormatRuntimeVarargs(format, format_detail::Traits<Args>::Pass(args)...);
}
template <typename... Args>
std::wstring FormatLangText(const std::wstring& format, const Args&... args) {
  return FormatLangText(format.c_str(), args...);
}
