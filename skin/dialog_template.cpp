/*
 * Turns one skin dialog entry into an extended dialog template in memory. The caller's styles, the
 * entry's rectangle and its caption are written strictly front to back through one small cursor
 * class, because the format has no offsets: each field is found by the length of those before it.
 * The optional font block comes last.
 */
#include "dialog_template.h"

#include <cwchar>
#include <new>
#include <string>

namespace VQGUI {

namespace {

// Writes little-endian fields into the template buffer.
class TemplateWriter {
 public:
  // Keeps no end pointer and checks no bounds, so the caller must limit what it writes; the capped
  // caption does that.
  explicit TemplateWriter(BYTE* buffer) : at_(buffer) {}
  void Word(unsigned value) {
    at_[0] = static_cast<BYTE>(value);
    at_[1] = static_cast<BYTE>(value >> 8);
    at_ += 2;
  }
  void Dword(DWORD value) {
    Word(value & 0xFFFF);
    Word(value >> 16);
  }
  void Byte(BYTE value) { *at_++ = value; }
  // The text and a terminating zero.
  void Text(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) Word(static_cast<unsigned>(text[i]));
    Word(0);
  }

 private:
  BYTE* at_;
};

// -5 becomes 0xFFFB, the 16-bit form of the same signed number.
unsigned Low16(LONG value) {
  return static_cast<unsigned>(value) & 0xFFFF;
}

}  // namespace

bool GetSkinDialogRect(const SkinXmlElement& dialog, RECT& rect) {
  if (dialog.IsEmpty()) return false;
  skinxmldialog entry(dialog);
  rect = RECT();
  int value = 0;
  if (entry.GetIntAttribute(L"Left", value)) rect.left = value;
  if (entry.GetIntAttribute(L"Top", value)) rect.top = value;
  if (entry.GetIntAttribute(L"Width", value)) rect.right = value;
  if (entry.GetIntAttribute(L"Height", value)) rect.bottom = value;
  return true;
}

std::unique_ptr<BYTE[]> BuildSkinDialogTemplate(const SkinXmlElement& dialog, DWORD style,
                                                DWORD exStyle) {
  skinxmldialog entry(dialog);
  std::wstring caption;
  entry.GetStringAttribute(L"Caption", caption);
  if (caption.size() > kMaxSkinDialogCaption) caption.resize(kMaxSkinDialogCaption);
  // CW_USEDEFAULT is 0x80000000, whose low 16 bits are 0, so an empty dialog gets x and y written
  // as 0.
  RECT rect = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
  GetSkinDialogRect(dialog, rect);

  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kSkinDialogTemplateBytes]());
  if (!buffer) return buffer;
  TemplateWriter out(buffer.get());
  out.Word(1);       // version
  out.Word(0xFFFF);  // signature of the extended template
  out.Dword(0);      // help id
  out.Dword(exStyle);
  out.Dword(style);
  out.Word(0);  // no items
  out.Word(Low16(rect.left));
  out.Word(Low16(rect.top));
  out.Word(Low16(rect.right));
  out.Word(Low16(rect.bottom));
  out.Word(0);  // no menu
  out.Word(0);  // the system dialog class
  out.Text(caption.c_str(), caption.size());

  std::wstring fontText;
  // Without a Font the buffer's zeros stand as size, weight and an empty face name.
  if (entry.GetStringAttribute(L"Font", fontText)) {
    LOGFONTW font;
    ParseFontString(fontText.c_str(), font);
    // A negative height is a character height; the template wants a positive size.
    DWORD height = static_cast<DWORD>(font.lfHeight);
    // Negated as unsigned, -12 (0xFFFFFFF4) gives 12, and even the lowest LONG cannot overflow.
    if (font.lfHeight < 0) height = 0u - height;
    out.Word(height & 0xFFFF);
    out.Word(Low16(font.lfWeight));
    out.Byte(font.lfItalic);
    out.Byte(font.lfCharSet);
    out.Text(font.lfFaceName, std::wcslen(font.lfFaceName));
  }
  return buffer;
}

}  // namespace VQGUI
