// Elements of the loaded skin file and their attribute readers: SkinXmlElement (a view
// of one element, or an owning deep copy), skinxmlobject with the element descriptions
// built on it, the value forms of the skin file (integer, number, colour, font) and
// CreateSkinFont.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include <tinyxml.h>

#include "scoped_handle.h"

namespace VQGUI {

class SkinXmlElement {
 public:
  SkinXmlElement() = default;
  // A view of `element`; it never owns.
  explicit SkinXmlElement(const TiXmlElement* element) : element_(element) {}
  // Copying an owning wrapper makes a deep copy; copying a view gives a view.
  SkinXmlElement(const SkinXmlElement& other) { Assign(other); }
  SkinXmlElement& operator=(const SkinXmlElement& other) {
    Assign(other);
    return *this;
  }
  ~SkinXmlElement();

  // An owning deep copy of what `source` shows (empty when it shows nothing).
  static SkinXmlElement CopyOf(const SkinXmlElement& source);

  // Releases what this wrapper owns and takes the other's element and owns flag,
  // copying the element deeply when the other owns it. Assigning a wrapper to itself
  // leaves it as it is; a view into this wrapper's own copy becomes an owning copy.
  void Assign(const SkinXmlElement& other);
  void Release();

  bool IsEmpty() const { return element_ == nullptr; }
  bool Owns() const { return owned_ != nullptr; }
  const TiXmlElement* Get() const { return element_; }

  // Views: the first child named exactly `name` (case-sensitive), the first child
  // element, the next sibling element; empty views when there is none.
  SkinXmlElement ChildElement(const wchar_t* name) const;
  SkinXmlElement FirstChildElement() const;
  SkinXmlElement NextSiblingElement() const;

  // False for an empty view or a missing attribute; the text is then unchanged.
  bool GetName(std::wstring& text) const;
  bool GetAttribute(const wchar_t* name, std::wstring& text) const;

 private:
  const TiXmlElement* element_ = nullptr;
  std::unique_ptr<TiXmlElement> owned_;  // set only for a deep copy
};

// Value forms of the skin file. Each leaves its output unchanged when it returns false.
// Integer: blanks, sign, digits; no digits gives 0 (saturates at the int range).
int ParseSkinInteger(const wchar_t* text);
// Number: "0x"/"0X" and hexadecimal digits (the low 32 bits; false without a digit),
// else decimal read as a 64-bit number whose low 32 bits are the result.
bool ParseSkinNumber(const wchar_t* text, int& value);
// Colour: " 0x %x " giving 0x00BBGGRR as written; the empty text gives 0 (black);
// anything else leaves the colour as it was.
bool ParseSkinColor(const wchar_t* text, COLORREF& color);
// "face,charset,height,width,weight,italic,underline": see the skin file's rules.
void ParseFontString(const wchar_t* text, LOGFONTW& font);
// The charset byte of a name such as "GB2312_CHARSET" (case ignored); unknown: 1.
BYTE ParseCharsetName(const wchar_t* name);
// Null for an empty text; otherwise the font ParseFontString describes.
platform::ScopedFont CreateSkinFont(const wchar_t* text);

// Base of every object that reads a skin element.
class skinxmlobject {
 public:
  skinxmlobject() = default;
  explicit skinxmlobject(const SkinXmlElement& element) { Attach(element); }
  virtual ~skinxmlobject() = default;

  // Keeps a copy of the element (a view stays a view).
  virtual bool Attach(const SkinXmlElement& element);
  virtual bool GetIntAttribute(const wchar_t* name, int& value) const;
  virtual bool GetNumberAttribute(const wchar_t* name, int& value) const;
  virtual bool GetStringAttribute(const wchar_t* name, std::wstring& value) const;

  bool GetColorAttribute(const wchar_t* name, COLORREF& value) const;
  // The font of the value (null for an empty value); false when the attribute is missing.
  bool GetFontAttribute(const wchar_t* name, platform::ScopedFont& font) const;

  const SkinXmlElement& Element() const { return element_; }

 protected:
  SkinXmlElement element_;
};

// A child element of a dialog's ChildWindow: one control or drawing item.
class skinxmlwin : public skinxmlobject {
 public:
  using skinxmlobject::skinxmlobject;
};

// One entry of DialogList.
class skinxmldialog : public skinxmlobject {
 public:
  using skinxmlobject::skinxmlobject;

  class enumchildwincallback {
   public:
    virtual bool OnChildWindow(skinxmlwin& child) = 0;

   protected:
    ~enumchildwincallback() = default;
  };

  // Hands every child element of the entry's ChildWindow to the callback in document
  // order (its result does not stop the walk); false when there is no ChildWindow.
  bool EnumChildWindows(enumchildwincallback& callback) const;
};

// One item of a Menu entry.
class skinxmlmenuitem : public skinxmlobject {
 public:
  using skinxmlobject::skinxmlobject;
};

}  // namespace VQGUI
