#include "double_journal.h"

#include <windows.h>

#include "scoped_handle.h"

namespace doubles {

std::wstring Environment(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n = ::GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size()));
    if (n == 0) return std::wstring();
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

void Journal(const std::wstring& line) {
  std::wstring path = Environment(kJournalVariable);
  if (path.empty()) return;
  // Opened per line with append access: each line lands whole, whichever thread or
  // module writes it.
  platform::ScopedKernelHandle file;
  // A reader that does not share write access holds a line back only for a moment.
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    file.reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() != ERROR_SHARING_VIOLATION) return;
    if (!file) ::Sleep(5);
  }
  if (!file) return;
  std::wstring text = line + L"\n";
  DWORD written = 0;
  ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
}

std::vector<std::wstring> ReadJournal(const std::wstring& path) {
  std::vector<std::wstring> lines;
  // Read while the doubles may still append: sharing write access, so no line of theirs
  // is ever refused (ReadWholeFile would lock writers out).
  platform::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lines;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > (16 << 20)) return lines;
  std::wstring text(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
  DWORD got = 0;
  if (!text.empty() &&
      !::ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got,
                  nullptr))
    return lines;
  text.resize(got / sizeof(wchar_t));
  size_t start = 0;
  for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace doubles
