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
  explicit KLangCfgBase(zeb::ILangCfg* parent = nullptr) : m_pParent(parent) {}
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

  zeb::ILangCfg* GetParent() const { return m_pParent; }

  // Fills `object` from `element`: every attribute through SetAttribute, then every
  // child element through AddChild, each with the kind its name has in the object's
  // tables (-1 when absent; names compared without regard to case). Returns 0.
  static int Load(zeb::ILangCfg* object, const TiXmlElement* element);

protected:
  zeb::ILangCfg* m_pParent;
};

class KCfgControlState : public KLangCfgBase {
public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE AddChild(int kind, const TiXmlElement* element) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  COLORREF BkColor() const { return m_bkColor; }
  COLORREF TxtColor() const { return m_txtColor; }

private:
  COLORREF m_bkColor = 0;
  COLORREF m_txtColor = 0;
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

  int Id() const { return m_id; }
  bool HasVisible() const { return m_hasVisible; }
  bool Visible() const { return m_visible; }
  const std::wstring& Text() const { return m_text; }
  bool HasPos() const { return m_hasPos; }
  const RECT& Pos() const { return m_pos; }
  COLORREF BkColor() const { return m_bkColor; }
  COLORREF TxtColor() const { return m_txtColor; }
  int FontId() const { return m_fontId; }
  size_t StateCount() const { return m_states.size(); }

private:
  int m_id = -1;
  bool m_hasVisible = false;
  bool m_visible = false;
  std::wstring m_text;
  bool m_hasPos = false;
  RECT m_pos = {0, 0, 0, 0};
  COLORREF m_bkColor = 0;
  COLORREF m_txtColor = 0;
  int m_fontId = -1;
  std::vector<std::unique_ptr<KCfgControlState>> m_states;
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

  int Id() const { return m_id; }
  const std::wstring& Text() const { return m_text; }
  const std::wstring& Name() const { return m_name; }
  int FontId() const { return m_fontId; }
  size_t ControlCount() const { return m_controls.size(); }
  KCfgControl* Control(size_t i) const { return i < m_controls.size() ? m_controls[i].get() : nullptr; }

private:
  std::vector<std::unique_ptr<KCfgControl>> m_controls;
  int m_id = -1;
  std::wstring m_text;
  std::wstring m_name;
  int m_fontId = -1;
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
  size_t DialogCount() const { return m_dialogs.size(); }

private:
  std::vector<std::unique_ptr<KCfgDialog>> m_dialogs;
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

  int Id() const { return m_id; }
  const std::wstring& Face() const { return m_face; }
  int CharSet() const { return m_charSet; }
  bool Bold() const { return m_bold; }
  bool Underline() const { return m_underline; }
  int Size() const { return m_size; }
  bool IsDefault() const { return m_default; }

private:
  int m_id = -1;
  std::wstring m_face;
  int m_charSet = 1;
  bool m_bold = false;
  bool m_underline = false;
  int m_size = 0;
  bool m_default = false;
  HFONT m_font = nullptr;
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
  KCfgFont* DefaultEntry() const { return m_default; }
  size_t FontCount() const { return m_fonts.size(); }

private:
  std::vector<std::unique_ptr<KCfgFont>> m_fonts;
  KCfgFont* m_default = nullptr;
};

class KFontMapItem : public KLangCfgBase {
public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

  int Id() const { return m_id; }
  int FontListId() const { return m_fontListId; }

private:
  int m_id = -1;
  int m_fontListId = -1;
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
  int OsClass() const { return m_osClass; }
  bool IsDefault() const { return m_default; }

private:
  int m_osClass = 1;
  std::vector<std::unique_ptr<KFontMapItem>> m_items;
  bool m_default = false;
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
  size_t MapCount() const { return m_maps.size(); }

private:
  std::vector<std::unique_ptr<KFontMap>> m_maps;
  KFontMap* m_default = nullptr;
};

class KCfgMaindlgLogo : public KLangCfgBase {
public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

private:
  int m_bmpId = -1;
  int m_bmpHoverId = -1;
  bool m_hasPos = false;
  RECT m_pos = {0, 0, 0, 0};
  bool m_visible = true;
  bool m_enable = true;
  std::wstring m_link;
};

class KCfgMaindlgTabItem : public KLangCfgBase {
public:
  using KLangCfgBase::KLangCfgBase;
  HRESULT STDMETHODCALLTYPE GetValue(int kind, void* value) override;
  int STDMETHODCALLTYPE SetAttribute(int kind, const TiXmlAttribute* attribute) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetAttributeNameTable() override;

private:
  std::wstring m_title;
  int m_dlgId = -1;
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
  bool m_hasDlgPos = false;
  RECT m_dlgPos = {0, 0, 0, 0};
  std::vector<std::unique_ptr<KCfgMaindlgTabItem>> m_items;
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
  std::unique_ptr<KCfgMaindlgTabs> m_tabs;
  std::unique_ptr<KCfgMaindlgLogo> m_logo;
  std::wstring m_title;
};
