/*
 * Reads elements and attribute values from a skin file held as a TinyXML tree. A SkinXmlElement is
 * either a borrowed view into such a tree or the owner of a deep copy, and navigation hands out
 * views, so the tree must outlive them. skinxmlobject fetches an attribute as wide text through
 * its element and passes it to the Parse functions, which turn it into an integer, number, colour
 * or font. An element has to be attached before its attributes can be read.
 */
#include "skin_xml.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <tinyxml.h>

#include "skin_gdi.h"
#include "skin_text.h"
#include "text.h"

namespace VQGUI {

SkinXmlElement::~SkinXmlElement() = default;

// Works for views and owners alike, since element_ is set in both. The clone brings its children
// along but has no parent and no siblings, so NextSiblingElement on it gives an empty view.
SkinXmlElement SkinXmlElement::CopyOf(const SkinXmlElement& source) {
  SkinXmlElement copy;
  if (source.element_) {
    copy.owned_.reset(new TiXmlElement(*source.element_));
    copy.element_ = copy.owned_.get();
  }
  return copy;
}

namespace {

// Whether `node` lies in the tree below `root` (or is it).
bool InTree(const TiXmlNode* root, const TiXmlNode* node) {
  for (; root && node; node = node->Parent())
    if (node == root) return true;
  return false;
}

}  // namespace

void SkinXmlElement::Assign(const SkinXmlElement& other) {
  if (&other == this) return;
  // Copy before releasing: a view into the tree this wrapper owns would point into
  // freed memory once it goes, so it becomes a copy of its own.
  std::unique_ptr<TiXmlElement> copy;
  if (other.owned_ || InTree(owned_.get(), other.element_))
    copy.reset(new TiXmlElement(*other.element_));
  const TiXmlElement* element = copy ? copy.get() : other.element_;
  // The old tree dies here, which is why the new pointer was taken before; element_ may be stale
  // until the next line.
  owned_ = std::move(copy);
  element_ = element;
}

void SkinXmlElement::Release() {
  element_ = nullptr;
  owned_.reset();
}

SkinXmlElement SkinXmlElement::ChildElement(const wchar_t* name) const {
  if (!element_ || !name) return SkinXmlElement();
  std::string wanted = WideToUtf8(name);
  for (const TiXmlElement* child = element_->FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    if (std::strcmp(child->Value(), wanted.c_str()) == 0) return SkinXmlElement(child);
  }
  return SkinXmlElement();
}

SkinXmlElement SkinXmlElement::FirstChildElement() const {
  return SkinXmlElement(element_ ? element_->FirstChildElement() : nullptr);
}

SkinXmlElement SkinXmlElement::NextSiblingElement() const {
  return SkinXmlElement(element_ ? element_->NextSiblingElement() : nullptr);
}

bool SkinXmlElement::GetName(std::wstring& text) const {
  if (!element_) return false;
  text = Utf8ToWide(element_->Value());
  return true;
}

bool SkinXmlElement::GetAttribute(const wchar_t* name, std::wstring& text) const {
  if (!element_ || !name) return false;
  const char* value = element_->Attribute(WideToUtf8(name).c_str());
  if (!value) return false;
  text = Utf8ToWide(value);
  return true;
}

int ParseSkinInteger(const wchar_t* text) {
  return ReadDecimal(text);
}

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Hexadecimal digits from `p` into the low 32 bits; false when there is none.
bool ReadHex32(const wchar_t* p, DWORD& value) {
  if (HexDigit(*p) < 0) return false;
  DWORD v = 0;
  // Shifting drops the highest digits: 123456789 ends as 0x23456789.
  for (int d; (d = HexDigit(*p)) >= 0; ++p) v = (v << 4) | static_cast<DWORD>(d);
  value = v;
  return true;
}

// sscanf's " %d": blanks, an optional sign and at least one digit.
bool ScanInt(const wchar_t*& p, int& value) {
  const wchar_t* s = p;
  while (IsBlank(*s)) ++s;
  const wchar_t* digits = s;
  if (*digits == L'+' || *digits == L'-') ++digits;
  if (*digits < L'0' || *digits > L'9') return false;
  value = ReadDecimal(s);
  while (*digits >= L'0' && *digits <= L'9') ++digits;
  p = digits;
  return true;
}

struct CharsetName {
  const wchar_t* name;
  BYTE value;
};

const CharsetName kCharsets[] = {
    {L"DEFAULT_CHARSET", 1},       {L"ANSI_CHARSET", 0},         {L"BALTIC_CHARSET", 186},
    {L"CHINESEBIG5_CHARSET", 136}, {L"EASTEUROPE_CHARSET", 238}, {L"GB2312_CHARSET", 134},
    {L"GREEK_CHARSET", 161},       {L"HANGUL_CHARSET", 129},     {L"MAC_CHARSET", 77},
    {L"OEM_CHARSET", 255},         {L"RUSSIAN_CHARSET", 204},    {L"SHIFTJIS_CHARSET", 128},
    {L"SYMBOL_CHARSET", 2},        {L"TURKISH_CHARSET", 162},    {L"VIETNAMESE_CHARSET", 163},
    {L"JOHAB_CHARSET", 130},       {L"ARABIC_CHARSET", 178},     {L"HEBREW_CHARSET", 177},
    {L"THAI_CHARSET", 222},
};

}  // namespace

bool ParseSkinNumber(const wchar_t* text, int& value) {
  if (!text) return false;
  // Three characters ensure that something follows the prefix; a bare 0x goes to the decimal
  // branch. Blanks are not skipped here, so a prefix after a blank also counts as decimal text.
  if (std::wcslen(text) >= 3 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    DWORD hex = 0;
    if (!ReadHex32(text + 2, hex)) return false;
    value = static_cast<int>(hex);
    return true;
  }
  // The unsigned casts cut the value to its low 32 bits, so 4294967295 becomes -1.
  value =
      static_cast<int>(static_cast<DWORD>(static_cast<unsigned long long>(ReadDecimal64(text))));
  return true;
}

bool ParseSkinColor(const wchar_t* text, COLORREF& color) {
  if (!text) return false;
  if (!*text) {
    color = 0;
    return true;
  }
  const wchar_t* p = text;
  while (IsBlank(*p)) ++p;
  // A lower-case x is required here, unlike in ParseSkinNumber. Text of blanks alone fails at this
  // test, and p[1] is read just when p[0] is a zero, so the read stays inside the string.
  if (p[0] != L'0' || p[1] != L'x') return false;
  p += 2;
  while (IsBlank(*p)) ++p;
  DWORD value = 0;
  if (!ReadHex32(p, value)) return false;
  // The low byte of a COLORREF is red, so 0x0000FF gives red; text after the digits is ignored.
  color = value;
  return true;
}

BYTE ParseCharsetName(const wchar_t* name) {
  if (!name) return DEFAULT_CHARSET;
  for (const CharsetName& c : kCharsets) {
    // The whole name has to match. ParseFontString passes the piece between the commas untrimmed,
    // so a blank beside the name ends in DEFAULT_CHARSET.
    if (_wcsicmp(c.name, name) == 0) return c.value;
  }
  return DEFAULT_CHARSET;
}

void ParseFontString(const wchar_t* text, LOGFONTW& font) {
  // Zeroing first gives null text, or text with fewer than two commas, a defined result: all
  // fields 0.
  font = LOGFONTW();
  if (!text) return;
  const wchar_t* firstComma = std::wcschr(text, L',');
  if (!firstComma) return;
  const wchar_t* secondComma = std::wcschr(firstComma + 1, L',');
  if (!secondComma) return;
  std::wstring face(text, firstComma);
  std::wstring charset(firstComma + 1, secondComma);

  // " %d , %d , %d , %d , %d ": numbers that are missing stay 0.
  int numbers[5] = {0, 0, 0, 0, 0};
  const wchar_t* p = secondComma + 1;
  // The first number that cannot be read ends the scan. For -12,,700 the height is -12, the second
  // number fails at the comma and 700 is not reached, so the weight becomes FW_NORMAL.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      while (IsBlank(*p)) ++p;
      if (*p != L',') break;
      ++p;
    }
    if (!ScanInt(p, numbers[i])) break;
  }
  font.lfHeight = numbers[0];
  font.lfWidth = numbers[1];
  font.lfWeight = numbers[2] == 0 ? FW_NORMAL : numbers[2];
  font.lfItalic = static_cast<BYTE>(numbers[3]);
  font.lfUnderline = static_cast<BYTE>(numbers[4]);
  // The face-name field holds 31 characters and its terminator.
  face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
  std::wmemcpy(font.lfFaceName, face.c_str(), face.size());
  font.lfFaceName[face.size()] = L'\0';
  font.lfCharSet = ParseCharsetName(charset.c_str());
}

platform::ScopedFont CreateSkinFont(const wchar_t* text) {
  if (!text || !*text) return platform::ScopedFont();
  LOGFONTW font;
  ParseFontString(text, font);
  return MakeSkinFont(font);
}

// A view stays borrowed, so whoever attaches one must keep its tree alive; an owning element is
// cloned.
bool skinxmlobject::Attach(const SkinXmlElement& element) {
  element_.Assign(element);
  return true;
}

// Text without digits still counts as present: value becomes 0 and the result is true.
bool skinxmlobject::GetIntAttribute(const wchar_t* name, int& value) const {
  std::wstring text;
  if (!element_.GetAttribute(name, text)) return false;
  value = ParseSkinInteger(text.c_str());
  return true;
}

// False means a missing attribute or a hexadecimal prefix without a digit after it; value is
// unchanged in both cases.
bool skinxmlobject::GetNumberAttribute(const wchar_t* name, int& value) const {
  std::wstring text;
  if (!element_.GetAttribute(name, text)) return false;
  return ParseSkinNumber(text.c_str(), value);
}

bool skinxmlobject::GetStringAttribute(const wchar_t* name, std::wstring& value) const {
  return element_.GetAttribute(name, value);
}

bool skinxmlobject::GetColorAttribute(const wchar_t* name, COLORREF& value) const {
  std::wstring text;
  if (!element_.GetAttribute(name, text)) return false;
  return ParseSkinColor(text.c_str(), value);
}

bool skinxmlobject::GetFontAttribute(const wchar_t* name, platform::ScopedFont& font) const {
  std::wstring text;
  if (!element_.GetAttribute(name, text)) return false;
  font = CreateSkinFont(text.c_str());
  return true;
}

bool skinxmldialog::EnumChildWindows(enumchildwincallback& callback) const {
  SkinXmlElement children = element_.ChildElement(L"ChildWindow");
  if (children.IsEmpty()) return false;
  for (SkinXmlElement child = children.FirstChildElement(); !child.IsEmpty();
       child = child.NextSiblingElement()) {
    // The window is a view that lives for one callback. The walk goes on from child, so attaching
    // window to something else does not disturb it, but the tree must survive the callback.
    skinxmlwin window(child);
    callback.OnChildWindow(window);
  }
  return true;
}

}  // namespace VQGUI
