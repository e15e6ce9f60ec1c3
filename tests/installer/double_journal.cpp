#include "double_journal.h"

#include <windows.h>

#include <cstring>

#include "files.h"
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
  platform::ScopedKernelHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  std::wstring text = line + L"\n";
  DWORD written = 0;
  ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
}

std::vector<std::wstring> ReadJournal(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path.c_str(), &bytes, true, 16 << 20)) return lines;
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
  size_t start = 0;
  for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace doubles
