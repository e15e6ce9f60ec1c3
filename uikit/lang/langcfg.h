// The model of a language file's tree-shaped sections: Dialogs, Fonts, FontMgr and
// Maindlg. Each model object is filled from its XML element through two name tables
// (attributes and child elements) and asks its parent chain, which ends at the
// language object, for command ids and fonts.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "scoped_handle.h"

namespace zeb {

// A name table entry; a table ends with an entry whose name is none.
struct LangNameEntry {
  const char* name;
  int kind;
};

class ILangCfg {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) = 0;
  virtual ILangCfg* STDMETHODCALLTYPE FindChildById(int id) = 0;
  virtual ILangCfg* STDMETHODCALLTYPE GetChild(int kind, int index) = 0;
  virtual ILangCfg* STDMETHODCALLTYPE GetChildByKind(int kind) = 0;
  virtual ~ILangCfg() = default;
  // The command id of an 8-bit name, -1 when unknown.
  virtual int STDMETHODCALLTYPE LookupCommandId(const char* name) = 0;
  virtual const wchar_t* STDMETHODCALLTYPE LookupText(int id) = 0;
  virtual HFONT STDMETHODCALLTYPE LookupFont(int fontId) = 0;
  virtual int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) = 0;
  virtual int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) = 0;
  virtual const LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() = 0;
  virtual const LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() = 0;
};

}  // namespace zeb

// Value kinds of GetValue. The out value is a BOOL, COLORREF, int, HFONT, RECT or a
// const wchar_t* that stays valid while the model object lives.
enum LangValueKind {
  LANGVAL_ENABLE = 1,       // BOOL
  LANGVAL_VISIBLE = 2,      // BOOL
  LANGVAL_BITMAP_TEXT = 3,  // const wchar_t*
  LANGVAL_HOVER_TEXT = 4,   // const wchar_t*
  LANGVAL_TEXT = 7,         // const wchar_t*
  LANGVAL_BKCOLOR = 8,      // COLORREF
  LANGVAL_TXTCOLOR = 9,     // COLORREF
  LANGVAL_POS = 10,         // RECT
  LANGVAL_FONT = 11,        // HFONT
  LANGVAL_COUNT = 12,       // int
  LANGVAL_LINK = 13,        // const wchar_t*
  LANGVAL_TITLE = 14,       // const wchar_t*
  LANGVAL_DLGID = 15,       // int
  LANGVAL_DLGPOS = 16,      // RECT
};

// Child kinds of GetChild and GetChildByKind.
enum LangChildKind {
  LANGCHILD_LOGO = 3,
  LANGCHILD_TABS = 4,
  LANGCHILD_TAB_ITEM = 5,
  LANGCHILD_STATE = 8,
};

class KLangCfgBase : public zeb::ILangCfg {
 public:
  explicit KLangCfgBase(zeb::ILangCfg* parent = nullptr) : pParent_(parent) {}
  KLangCfgBase(const KLangCfgBase&) = delete;
  KLangCfgBase& operator=(const KLangCfgBase&) = delete;

  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  zeb::ILangCfg* STDMETHODCALLTYPE FindChildById(int id) override;
  zeb::ILangCfg* STDMETHODCALLTYPE GetChild(int kind, int index) override;
  zeb::ILangCfg* STDMETHODCALLTYPE GetChildByKind(int kind) override;
  int STDMETHODCALLTYPE LookupCommandId(const char* name) override;
  const wchar_t* STDMETHODCALLTYPE LookupText(int id) override;
  HFONT STDMETHODCALLTYPE LookupFont(int fontId) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  zeb::ILangCfg* GetParent() const { return pParent_; }

  // Fills `object` from `element`: every attribute through SetAttribute, then every
  // child element through AddChild, each with the kind its name has in the object's
  // tables (-1 when absent; names compared without regard to case). Returns 0.
  static int Load(zeb::ILangCfg* object, const TiXmlElement* element);

 protected:
  zeb::ILangCfg* pParent_;
};

class KCfgControlState : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  COLORREF BkColor() const { return bkColor_; }
  COLORREF TxtColor() const { return txtColor_; }

 private:
  COLORREF bkColor_ = 0;
  COLORREF txtColor_ = 0;
};

class KCfgControl : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  zeb::ILangCfg* STDMETHODCALLTYPE GetChild(int kind, int index) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  // Applies text, position, font and visibility to the child `id` of `dialog`.
  void ApplyToWindow(HWND dialog);

  int Id() const { return id_; }
  bool HasVisible() const { return hasVisible_; }
  bool Visible() const { return visible_; }
  const std::wstring& Text() const { return text_; }
  bool HasPos() const { return hasPos_; }
  const RECT& Pos() const { return pos_; }
  COLORREF BkColor() const { return bkColor_; }
  COLORREF TxtColor() const { return txtColor_; }
  int FontId() const { return fontId_; }
  size_t StateCount() const { return states_.size(); }

 private:
  int id_ = -1;
  bool hasVisible_ = false;
  bool visible_ = false;
  std::wstring text_;
  bool hasPos_ = false;
  RECT pos_ = {0, 0, 0, 0};
  COLORREF bkColor_ = 0;
  COLORREF txtColor_ = 0;
  int fontId_ = -1;
  std::vector<std::unique_ptr<KCfgControlState>> states_;
};

class KCfgDialog : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  zeb::ILangCfg* STDMETHODCALLTYPE FindChildById(int id) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  // The caption, then each control in document order.
  void ApplyToWindow(HWND dialog);

  int Id() const { return id_; }
  const std::wstring& Text() const { return text_; }
  const std::wstring& Name() const { return name_; }
  int FontId() const { return fontId_; }
  size_t ControlCount() const { return controls_.size(); }
  KCfgControl* Control(size_t i) const {
    return i < controls_.size() ? controls_[i].get() : nullptr;
  }

 private:
  std::vector<std::unique_ptr<KCfgControl>> controls_;
  int id_ = -1;
  std::wstring text_;
  std::wstring name_;
  int fontId_ = -1;
};

class KCfgDialogs : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  zeb::ILangCfg* STDMETHODCALLTYPE FindChildById(int id) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;

  // The first dialog whose name equals `name` exactly (case-sensitive).
  KCfgDialog* FindByName(const wchar_t* name) const;
  size_t DialogCount() const { return dialogs_.size(); }

 private:
  std::vector<std::unique_ptr<KCfgDialog>> dialogs_;
};

class KCfgFont : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  ~KCfgFont() override;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  // The font, made on first use and kept until the model is destroyed.
  HFONT GetFont();
  // The LOGFONT the font is made from (face cut to LF_FACESIZE - 1 characters).
  LOGFONTW MakeLogFont() const;

  int Id() const { return id_; }
  const std::wstring& Face() const { return face_; }
  int CharSet() const { return charSet_; }
  bool Bold() const { return bold_; }
  bool Underline() const { return underline_; }
  int Size() const { return size_; }
  bool IsDefault() const { return default_; }

 private:
  int id_ = -1;
  std::wstring face_;
  int charSet_ = 1;
  bool bold_ = false;
  bool underline_ = false;
  int size_ = 0;
  bool default_ = false;
  platform::ScopedFont font_;
};

class KCfgFontList : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;

  // The first font with that id; none when there is no such font.
  HFONT GetFontById(int id);
  // The default entry's font; none without a default entry.
  HFONT GetDefaultFont();
  KCfgFont* FindFont(int id) const;
  KCfgFont* DefaultEntry() const { return default_; }
  size_t FontCount() const { return fonts_.size(); }

 private:
  std::vector<std::unique_ptr<KCfgFont>> fonts_;
  KCfgFont* default_ = nullptr;
};

class KFontMapItem : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  int Id() const { return id_; }
  int FontListId() const { return fontListId_; }

 private:
  int id_ = -1;
  int fontListId_ = -1;
};

class KFontMap : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  // The first item with that id, none when absent.
  const KFontMapItem* FindItem(int id) const;
  int OsClass() const { return osClass_; }
  bool IsDefault() const { return default_; }

 private:
  int osClass_ = 1;
  std::vector<std::unique_ptr<KFontMapItem>> items_;
  bool default_ = false;
};

class KFontMgr : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;

  // The font-list id of a font id for the running system's OS class, -1 when none.
  int MapFontId(int fontId) const;
  // The same for a given OS class: the first map of that class decides; without one,
  // the default map.
  int MapFontIdForClass(int fontId, int osClass) const;
  size_t MapCount() const { return maps_.size(); }

 private:
  std::vector<std::unique_ptr<KFontMap>> maps_;
  KFontMap* default_ = nullptr;
};

class KCfgMaindlgLogo : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

 private:
  int bmpId_ = -1;
  int bmpHoverId_ = -1;
  bool hasPos_ = false;
  RECT pos_ = {0, 0, 0, 0};
  bool visible_ = true;
  bool enable_ = true;
  std::wstring link_;
};

class KCfgMaindlgTabItem : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

 private:
  std::wstring title_;
  int dlgId_ = -1;
};

class KCfgMaindlgTabs : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  zeb::ILangCfg* STDMETHODCALLTYPE GetChild(int kind, int index) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

 private:
  bool hasDlgPos_ = false;
  RECT dlgPos_ = {0, 0, 0, 0};
  std::vector<std::unique_ptr<KCfgMaindlgTabItem>> items_;
};

class KCfgMaindlg : public KLangCfgBase {
 public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  zeb::ILangCfg* STDMETHODCALLTYPE GetChildByKind(int kind) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

 private:
  std::unique_ptr<KCfgMaindlgTabs> tabs_;
  std::unique_ptr<KCfgMaindlgLogo> logo_;
  std::wstring title_;
};
