/*
 * Turns a string with <...> tags into calls on a CTagTextView, in text order. LINK and TIP only
 * store their argument; the next stretch of text becomes the link's label and uses up both. Tag
 * names are compared without case, and unknown tags are skipped up to their ">". Parse returns 1
 * on every path, so the result does not reveal a malformed tag, and runs added before one stay in
 * the view.
 */
#include "tag_analysis.h"

#include <cwchar>
#include <string>

#include "tag_runs.h"
#include "tag_text_view.h"

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

const wchar_t* Next(const wchar_t* p, const wchar_t* end) {
  const wchar_t* q = ::CharNextW(p);
  // CharNextW can step over several units at once; the clamp keeps the scan inside the given
  // length.
  return q > end ? end : q;
}

bool IsHexDigit(wchar_t c, uint32_t* digit) {
  if (c >= L'0' && c <= L'9') {
    *digit = static_cast<uint32_t>(c - L'0');
  } else if (c >= L'a' && c <= L'f') {
    *digit = static_cast<uint32_t>(c - L'a' + 10);
  } else if (c >= L'A' && c <= L'F') {
    *digit = static_cast<uint32_t>(c - L'A' + 10);
  } else {
    return false;
  }
  return true;
}

bool SameName(const std::wstring& name, const wchar_t* tag) {
  return ::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), tag, -1, TRUE) ==
         CSTR_EQUAL;
}

// A plain segment as text runs of at most 255 units, never splitting a surrogate pair.
void AddPlainText(CTagTextView* view, const wchar_t* text, int length) {
  while (length > 0) {
    int take = length < tagtext::kMaxRunText ? length : tagtext::kMaxRunText;
    // With 300 units left and a pair at indexes 254 and 255, this run takes 254 and the next 46.
    // Requiring take > 1 means that at least one unit is always consumed.
    if (take < length && take > 1 && text[take - 1] >= 0xD800 && text[take - 1] <= 0xDBFF &&
        text[take] >= 0xDC00 && text[take] <= 0xDFFF)
      --take;
    view->AddTextRun(take, text);
    text += take;
    length -= take;
  }
}

}  // namespace

bool CTagAnalysis::ReadNumber(const wchar_t*& p, const wchar_t* end, uint32_t* value) {
  while (p < end && IsBlank(*p)) ++p;
  if (p >= end) return false;
  uint32_t v = 0, digit = 0;
  bool taken = false;
  wchar_t c = *p;
  // The first character picks the base: 0, 1, x or a letter a-f means hexadecimal, 2-9 or "+"
  // means decimal. So "10" reads as 16, "20" as 20 and "+10" as 10. Values beyond 32 bits wrap
  // around.
  if (c == L'0' || c == L'1' || c == L'x' || c == L'X' || (c >= L'a' && c <= L'f') ||
      (c >= L'A' && c <= L'F')) {
    if (*p == L'0') {
      taken = true;
      ++p;
    }
    if (p < end && (*p == L'x' || *p == L'X')) ++p;
    while (p < end && IsHexDigit(*p, &digit)) {
      v = v * 16u + digit;
      taken = true;
      ++p;
    }
  } else if ((c >= L'2' && c <= L'9') || c == L'+') {
    if (*p == L'+') ++p;
    while (p < end && *p >= L'0' && *p <= L'9') {
      v = v * 10u + static_cast<uint32_t>(*p - L'0');
      taken = true;
      ++p;
    }
  }
  // Without a digit *value is left alone, which lets callers preset a default, but p may already
  // have moved past blanks or a prefix.
  if (taken && value) *value = v;
  return taken;
}

int CTagAnalysis::Parse(int length, CTagTextView* view, const wchar_t* text) {
  if (!view || !text) return 1;
  const wchar_t* end = text + (length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
  // The text ends at an embedded null even when length reaches further; CharNextW does not advance
  // past a null, so the text loop would never finish.
  for (const wchar_t* q = text; q < end; ++q) {
    if (!*q) {
      end = q;
      break;
    }
  }
  std::wstring link, tip;
  bool linkPending = false, tipPending = false;
  uint32_t color = 0;

  const wchar_t* p = text;
  while (p < end) {
    if (*p != L'<') {
      const wchar_t* start = p;
      while (p < end && *p != L'<') p = Next(p, end);
      int n = static_cast<int>(p - start);
      // The whole stretch up to the next "<" becomes one link run, without the splitting that
      // AddPlainText does. A tip without a link stays pending through plain text.
      if (linkPending) {
        view->AddLinkRun(n, start, static_cast<int>(link.size()), link.c_str(),
                         static_cast<int>(tip.size()), tipPending ? tip.c_str() : nullptr);
        linkPending = tipPending = false;
        link.clear();
        tip.clear();
      } else {
        AddPlainText(view, start, n);
      }
      continue;
    }

    ++p;  // "<"
    while (p < end && IsBlank(*p)) ++p;
    std::wstring name;
    while (p < end && *p != L' ' && *p != L'>' && *p != L'\t' && *p != L'\r' && *p != L'\n') {
      // Longer names are cut at 62 units, but p still moves over the rest.
      if (name.size() < 62) name.push_back(*p);
      ++p;
    }
    if (name.empty()) {
      if (p < end) p = Next(p, end);  // "<>" and the like
      continue;
    }

    if (SameName(name, L"LINK")) {
      while (p < end && IsBlank(*p)) ++p;
      const wchar_t* start = p;
      while (p < end && *p != L'>') ++p;
      // A LINK with no target or no closing ">" ends the parse, dropping the text after it.
      if (p == start || p >= end) return 1;
      link.assign(start, p);
      linkPending = true;
    } else if (SameName(name, L"TIP")) {
      const wchar_t* start = p;  // the blank after the name belongs to the tip
      while (p < end && *p != L'>') ++p;
      if (p == start) return 1;
      tip.assign(start, p);
      tipPending = true;
    } else if (SameName(name, L"LB")) {
      uint32_t value = tagtext::kPlainLineBreak;
      ReadNumber(p, end, &value);
      // Values outside 1 to 255 fall back to the plain break: "<LB 300>" acts like "<LB>", while
      // "<LB 20>" passes 20.
      view->AddLineBreak(value >= 1 && value <= 255 ? static_cast<int>(value)
                                                    : tagtext::kPlainLineBreak);
    } else if (SameName(name, L"CHF")) {
      ReadNumber(p, end, &color);  // without a number the previous value stays
      view->SetLinkColor(color);
      view->SetLinkHoverColor(color);
    }
    while (p < end && *p != L'>') ++p;
    if (p < end) ++p;
  }
  return 1;
}
