/*
 * Turns the attribute text of language files into numbers, flags, rectangles, colours and expanded
 * strings. ScanInt reads one number and moves the caller's pointer on; ScanInts drives it through
 * a pattern, and the rectangle and colour readers build on that. Element, attribute and table
 * names are compared through NameEquals, which ignores ASCII case. Expand works with a table that
 * SetProcessVariables registered by address only, so the table's owner must keep it alive until
 * another pointer or null is set.
 */
#include "langxml.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cwctype>

namespace langxml {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes a plain char, where isspace would need a cast first for bytes above 127.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d" as sscanf reads it: white space, optional sign, at least one digit.
bool ScanInt(const char*& p, long* value) {
  const char* s = p;
  while (IsBlank(*s)) ++s;
  // The digit test comes first because strtol returns 0 both for "0" and for no number. One sign
  // is allowed, so "+-5" fails, and on failure the caller's pointer stays where it was.
  const char* digits = s;
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  // Base 10 reads "010" as 10, and strtol stops at the ends of long on overflow.
  long v = std::strtol(s, &end, 10);
  p = end;
  *value = v;
  return true;
}

// Reads the "%d" conversions of `format` (the only conversion used) and matches every
// other character exactly. Returns how many numbers were read before the first miss.
int ScanInts(const char* text, const char* format, long* values, int max) {
  const char* p = text;
  int count = 0;
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 'd') {
      if (count == max || !ScanInt(p, &values[count])) return count;
      ++count;
      ++f;
    } else {
      // The end of the text also counts as a mismatch, so the scan can't run past it: "(1,2"
      // against "(%d,%d,%d,%d)" returns 2. Blanks are accepted before a number but not before a
      // comma.
      if (*p != *f) return count;
      ++p;
    }
  }
  return count;
}

int ClampToInt(long v) {
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

struct NamedValue {
  const char* name;
  int value;
};

// The numbers equal the Windows character-set constants, so the fallback 1 of LookupName means the
// same as "DEFAULT".
const NamedValue kCharSets[] = {
    {"ANSI", 0},         {"DEFAULT", 1},  {"SYMBOL", 2},        {"SHIFTJIS", 128},
    {"HANGEU", 129},     {"GB2312", 134}, {"CHINESEBIG5", 136}, {"OEM", 255},
    {"JOHAB", 130},      {"ARABIC", 178}, {"GREEK", 161},       {"TURKISH", 162},
    {"VIETNAMESE", 163}, {"THAI", 222},   {"EASTEUROPE", 238},  {"RUSSIAN", 204},
};

const NamedValue kOsClasses[] = {
    {"Windows95", 2},   {"Windows98", 3}, {"WindowsMe", 4},   {"WindowsNT4", 5},
    {"Windows2000", 6}, {"WindowsXP", 7}, {"Windows2003", 9}, {"WindowsVista", 11},
};

template <size_t N>
int LookupName(const NamedValue (&table)[N], const char* text) {
  // A missing attribute is treated like an unknown name. Among the OS classes no entry has the
  // value 1, so there the fallback stays distinguishable.
  if (!text) return 1;
  for (const NamedValue& e : table)
    if (NameEquals(e.name, text)) return e.value;
  return 1;
}

// `from` must not be empty: find would then succeed at each position and the text would grow
// without end.
void ReplaceAll(std::wstring& text, const wchar_t* from, wchar_t to) {
  const size_t n = wcslen(from);
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::wstring::npos) {
    text.replace(pos, n, 1, to);
    pos += 1;
  }
}

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Atomic for the pointer alone; the table's contents get no protection from it.
std::atomic<const VariableTable*> g_variables{nullptr};

}  // namespace

bool NameEquals(const char* a, const char* b) {
  if (!a || !b) return false;
  // Testing only `a` for its end is enough, since a shorter `b` differs there. Null equals
  // nothing, not even null, so an absent attribute can't match a name.
  while (*a && LowerAscii(*a) == LowerAscii(*b)) {
    ++a;
    ++b;
  }
  return *a == 0 && *b == 0;
}

bool IsElement(const TiXmlElement* element, const char* name) {
  return element && NameEquals(element->Value(), name);
}

// The result points into the element and is valid only while the document keeps that attribute.
const char* FindAttribute(const TiXmlElement* element, const char* name) {
  if (!element) return nullptr;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    if (NameEquals(a->Name(), name)) return a->Value();
  return nullptr;
}

int ParseDecimal(const char* text) {
  if (!text) return 0;
  const char* p = text;
  long v = 0;
  return ScanInt(p, &v) ? ClampToInt(v) : 0;
}

bool ParseUnsigned(const char* text, unsigned long* value) {
  if (!text) return false;
  const char* s = text;
  while (IsBlank(*s)) ++s;
  const char* digits = s;
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  *value = std::strtoul(s, nullptr, 10);
  return true;
}

bool ParseBool(const char* text) {
  return NameEquals(text, "true");
}

bool ParseRect(const char* text, RECT* rect) {
  if (!text) return false;
  long v[4];
  // The count reaches 4 before the closing bracket is compared, so "(1,2,3,4" passes too. The
  // numbers go to `v` first, which leaves `rect` untouched on failure.
  if (ScanInts(text, "(%d,%d,%d,%d)", v, 4) != 4) return false;
  rect->left = ClampToInt(v[0]);
  rect->top = ClampToInt(v[1]);
  rect->right = ClampToInt(v[2]);
  rect->bottom = ClampToInt(v[3]);
  return true;
}

bool ParseColour(const char* text, COLORREF* colour) {
  if (!text) return false;
  long v[3] = {0, 0, 0};
  // The letters must be capitals here. "RGB(10" gives red 10 with green and blue 0, and a red of
  // 300 becomes 44.
  if (ScanInts(text, "RGB(%d,%d,%d)", v, 3) < 1) return false;
  *colour = RGB(v[0] & 0xFF, v[1] & 0xFF, v[2] & 0xFF);
  return true;
}

int ParseCharSet(const char* text) {
  return LookupName(kCharSets, text);
}
int ParseOsClass(const char* text) {
  return LookupName(kOsClasses, text);
}

std::wstring ReplaceLineMarks(const std::wstring& text) {
  std::wstring out = text;
  ReplaceAll(out, L"{r}", L'\r');
  ReplaceAll(out, L"{n}", L'\n');
  return out;
}

std::wstring ExpandVariables(const std::wstring& text, const VariableTable* variables) {
  if (!variables) return text;
  // Left to right: each step settles one marker pair and moves past it, which gives
  // the same text as expanding the rest first and never revisits inserted values.
  std::wstring out;
  size_t pos = 0;
  for (;;) {
    const size_t len = text.size() - pos;
    size_t b = text.find(L"$$", pos);
    // Something must follow the opening marker: for "ab$$", 2 + 2 < 4 is false and the text stays.
    // In "A$$x$$B" the markers are at 1 and 4, and the search goes on at 6.
    if (b == std::wstring::npos || !(b - pos + 2 < len)) break;
    size_t e = text.find(L"$$", b + 2);
    if (e == std::wstring::npos) break;
    out.append(text, pos, b - pos);
    // "$$ user $$" finds "user"; a blank name, as in "$$$$", just vanishes.
    std::wstring name = Trim(text.substr(b + 2, e - b - 2));
    if (!name.empty()) {
      auto it = variables->find(name);
      if (it != variables->end()) out += it->second;
    }
    pos = e + 2;
  }
  out.append(text, pos, std::wstring::npos);
  return out;
}

void SetProcessVariables(const VariableTable* variables) {
  g_variables.store(variables);
}
const VariableTable* GetProcessVariables() {
  return g_variables.load();
}
std::wstring Expand(const std::wstring& text) {
  return ExpandVariables(text, GetProcessVariables());
}

}  // namespace langxml
