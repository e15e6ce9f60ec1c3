#include "profile_section.h"

#include <cwchar>

namespace {

// The copy rule of the per-key text read: an enclosing pair of the same quote goes (the
// closing one only when it fits the buffer), and the copy keeps chars - 1 characters.
void CopyEntry(const wchar_t* value, wchar_t* out, size_t chars) {
  if (!out || chars == 0) return;
  wchar_t quote = 0;
  if ((value[0] == L'\'' || value[0] == L'"') && value[1] && value[wcslen(value) - 1] == value[0])
    quote = *value++;
  lstrcpynW(out, value, static_cast<int>(chars));
  if (quote && chars >= wcslen(value)) out[wcslen(out) - 1] = 0;
}

// A plain decimal number (an optional sign and digits) as GetPrivateProfileIntW reads it,
// the digits kept modulo 2^32; false for any other text.
bool PlainDecimal(const wchar_t* text, int* value) {
  const wchar_t* p = text;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  if (*p < L'0' || *p > L'9') return false;
  uint32_t n = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) n = n * 10u + static_cast<uint32_t>(*p - L'0');
  if (*p) return false;
  *value = static_cast<int>(negative ? 0u - n : n);
  return true;
}

}  // namespace

void PerKeyProfile::Text(const wchar_t* key, const wchar_t* def, wchar_t* out, size_t chars) const {
  GetPrivateProfileStringW(section_, key, def, out, static_cast<DWORD>(chars), path_);
}

int PerKeyProfile::Int(const wchar_t* key, int def) const {
  return static_cast<int>(GetPrivateProfileIntW(section_, key, def, path_));
}

bool ProfileSection::Read(const wchar_t* section, const wchar_t* path) {
  section_ = section;
  path_ = path;
  entries_.clear();
  platformKeys_ = false;
  std::vector<wchar_t> buffer(4096);
  DWORD got = 0;
  for (;;) {
    got =
        GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()), path);
    if (got < buffer.size() - 2 || buffer.size() >= (1u << 26)) break;
    buffer.assign(buffer.size() * 2, 0);
  }
  for (const wchar_t* line = buffer.data(); line < buffer.data() + got && *line;
       line += wcslen(line) + 1) {
    const wchar_t* equals = wcschr(line, L'=');
    Entry entry;
    entry.hasValue = equals != nullptr;
    entry.key = equals ? std::wstring(line, equals) : std::wstring(line);
    if (equals) entry.value = equals + 1;
    for (wchar_t c : entry.key) platformKeys_ = platformKeys_ || c > 0x7F;
    entries_.push_back(std::move(entry));
  }
  return !entries_.empty();
}

bool ProfileSection::AskPlatform(const wchar_t* key) const {
  // A comment line is a key only to the per-key call; a key beyond ASCII may fold onto
  // an ASCII name by the platform's own case rules, which differ between systems.
  return platformKeys_ || (key && key[0] == L';');
}

const ProfileSection::Entry* ProfileSection::Find(const wchar_t* key) const {
  if (!key) return nullptr;
  for (const Entry& e : entries_)
    if (_wcsicmp(e.key.c_str(), key) == 0) return &e;
  return nullptr;
}

void ProfileSection::Text(const wchar_t* key, const wchar_t* def, wchar_t* out,
                          size_t chars) const {
  if (AskPlatform(key)) {
    GetPrivateProfileStringW(section_, key, def, out, static_cast<DWORD>(chars), path_);
    return;
  }
  const Entry* e = Find(key);
  CopyEntry(e && e->hasValue ? e->value.c_str() : (def ? def : L""), out, chars);
}

int ProfileSection::Int(const wchar_t* key, int def) const {
  if (AskPlatform(key)) return static_cast<int>(GetPrivateProfileIntW(section_, key, def, path_));
  wchar_t text[30];
  Text(key, L"", text, 30);
  if (!text[0]) return def;
  int value = 0;
  if (PlainDecimal(text, &value)) return value;
  // Any other spelling (hexadecimal, trailing text, blanks inside) is the platform's to
  // read: one call for this key keeps the result exactly the per-key one.
  return static_cast<int>(GetPrivateProfileIntW(section_, key, def, path_));
}
