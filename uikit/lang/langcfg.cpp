#include "langcfg.h"

#include <cwchar>

#include "langxml.h"
#include "suite_paths.h"

using zeb::ILangCfg;
using zeb::LangNameEntry;

namespace {

const LangNameEntry kEmptyTable[] = {{nullptr, 0}};

int KindOf(const LangNameEntry* table, const char* name) {
  if (!table) return -1;
  for (; table->name; ++table)
    if (langxml::NameEquals(table->name, name)) return table->kind;
  return -1;
}

template <typename T>
HRESULT Put(void* out, const T& v) {
  if (!out) return E_POINTER;
  *static_cast<T*>(out) = v;
  return S_OK;
}

HRESULT PutText(void* out, const std::wstring& text) {
  if (text.empty()) return E_FAIL;
  return Put<const wchar_t*>(out, text.c_str());
}

// Makes a child of `parent`, fills it from the element and appends it.
template <typename T>
T* AddLoaded(ILangCfg* parent, std::vector<std::unique_ptr<T>>& list, const TiXmlElement* element) {
  list.push_back(std::unique_ptr<T>(new T(parent)));
  T* child = list.back().get();
  KLangCfgBase::Load(child, element);
  return child;
}

}  // namespace

// --- base ----------------------------------------------------------------------------

HRESULT KLangCfgBase::GetValue(int, void*) { return E_NOTIMPL; }
ILangCfg* KLangCfgBase::FindChildById(int) { return nullptr; }
ILangCfg* KLangCfgBase::GetChild(int, int) { return nullptr; }
ILangCfg* KLangCfgBase::GetChildByKind(int) { return nullptr; }
int KLangCfgBase::LookupCommandId(const char* name) {
  return m_pParent ? m_pParent->LookupCommandId(name) : -1;
}
const wchar_t* KLangCfgBase::LookupText(int id) { return m_pParent ? m_pParent->LookupText(id) : nullptr; }
HFONT KLangCfgBase::LookupFont(int fontId) { return m_pParent ? m_pParent->LookupFont(fontId) : nullptr; }
int KLangCfgBase::AddChild(int, const TiXmlElement*) { return 0; }
int KLangCfgBase::SetAttribute(int, const TiXmlAttribute*) { return 0; }
const LangNameEntry* KLangCfgBase::GetChildNameTable() { return kEmptyTable; }
const LangNameEntry* KLangCfgBase::GetAttributeNameTable() { return kEmptyTable; }

int KLangCfgBase::Load(ILangCfg* object, const TiXmlElement* element) {
  if (!object || !element) return 0;
  const LangNameEntry* attributes = object->GetAttributeNameTable();
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    object->SetAttribute(KindOf(attributes, a->Name()), a);
  const LangNameEntry* children = object->GetChildNameTable();
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
    object->AddChild(KindOf(children, c->Value()), c);
  return 0;
}

// --- control state -------------------------------------------------------------------

static const LangNameEntry kStateAttributes[] = {{"BkColor", 0}, {"TxtColor", 1}, {nullptr, 0}};

HRESULT KCfgControlState::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_BKCOLOR: return Put(value, m_bkColor);
    case LANGVAL_TXTCOLOR: return Put(value, m_txtColor);
    default: return E_FAIL;
  }
}
int KCfgControlState::AddChild(int, const TiXmlElement*) { return E_NOTIMPL; }
int KCfgControlState::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 0: langxml::ParseColour(a->Value(), &m_bkColor); return 1;
    case 1: langxml::ParseColour(a->Value(), &m_txtColor); return 1;
    default: return 0;
  }
}
const LangNameEntry* KCfgControlState::GetAttributeNameTable() { return kStateAttributes; }

// --- control -------------------------------------------------------------------------

static const LangNameEntry kControlChildren[] = {{"State", 0}, {nullptr, 0}};
static const LangNameEntry kControlAttributes[] = {
    {"id", 0}, {"Visible", 1}, {"Text", 2}, {"Pos", 3}, {"BkColor", 4}, {"TxtColor", 5}, {"FontID", 6},
    {nullptr, 0}};

HRESULT KCfgControl::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_TEXT: return PutText(value, m_text);
    case LANGVAL_BKCOLOR: return Put(value, m_bkColor);
    case LANGVAL_TXTCOLOR: return Put(value, m_txtColor);
    case LANGVAL_POS: return m_hasPos ? Put(value, m_pos) : E_FAIL;
    case LANGVAL_FONT: {
      HFONT f = LookupFont(m_fontId);
      return f ? Put(value, f) : E_FAIL;
    }
    case LANGVAL_COUNT: return Put(value, static_cast<int>(m_states.size()));
    default: return E_FAIL;
  }
}
ILangCfg* KCfgControl::GetChild(int kind, int index) {
  if (kind != LANGCHILD_STATE || index < 0 || static_cast<size_t>(index) >= m_states.size()) return nullptr;
  return m_states[static_cast<size_t>(index)].get();
}
int KCfgControl::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, m_states, element);
  return 1;
}
int KCfgControl::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 0: m_id = LookupCommandId(v); return 1;
    case 1: m_hasVisible = true; m_visible = langxml::ParseBool(v); return 1;
    case 2: m_text = langxml::Expand(langxml::Utf8ToWide(v)); return 1;
    case 3: {
      RECT r;
      if (langxml::ParseRect(v, &r)) {
        m_pos = r;
        m_hasPos = true;
      }
      return 1;
    }
    case 4: langxml::ParseColour(v, &m_bkColor); return 1;
    case 5: langxml::ParseColour(v, &m_txtColor); return 1;
    case 6: m_fontId = LookupCommandId(v); return 1;
    default: return 0;
  }
}
const LangNameEntry* KCfgControl::GetChildNameTable() { return kControlChildren; }
const LangNameEntry* KCfgControl::GetAttributeNameTable() { return kControlAttributes; }

void KCfgControl::ApplyToWindow(HWND dialog) {
  if (m_id == -1) return;
  HWND child = ::GetDlgItem(dialog, m_id);
  if (!child) return;
  if (!m_text.empty()) ::SetWindowTextW(child, m_text.c_str());
  if (m_hasPos)
    ::MoveWindow(child, m_pos.left, m_pos.top, m_pos.right - m_pos.left, m_pos.bottom - m_pos.top, FALSE);
  if (m_fontId != -1) {
    if (HFONT f = LookupFont(m_fontId)) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  }
  if (m_hasVisible) ::ShowWindow(child, m_visible ? SW_SHOW : SW_HIDE);
}

// --- dialog --------------------------------------------------------------------------

static const LangNameEntry kDialogChildren[] = {{"Item", 0}, {nullptr, 0}};
static const LangNameEntry kDialogAttributes[] = {
    {"ID", 0}, {"Name", 1}, {"Text", 2}, {"FontID", 3}, {nullptr, 0}};

HRESULT KCfgDialog::GetValue(int, void*) { return E_NOTIMPL; }
ILangCfg* KCfgDialog::FindChildById(int id) {
  for (auto& c : m_controls)
    if (c->Id() == id) return c.get();
  return nullptr;
}
int KCfgDialog::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, m_controls, element);
  return 1;
}
int KCfgDialog::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 0: m_id = LookupCommandId(v); return 1;
    case 1: m_name = langxml::Expand(langxml::Utf8ToWide(v)); return 1;
    case 2: m_text = langxml::Expand(langxml::ReplaceLineMarks(langxml::Utf8ToWide(v))); return 1;
    case 3: m_fontId = langxml::ParseDecimal(v); return 1;
    default: return 0;
  }
}
const LangNameEntry* KCfgDialog::GetChildNameTable() { return kDialogChildren; }
const LangNameEntry* KCfgDialog::GetAttributeNameTable() { return kDialogAttributes; }

void KCfgDialog::ApplyToWindow(HWND dialog) {
  if (!m_text.empty()) ::SetWindowTextW(dialog, m_text.c_str());
  for (auto& c : m_controls) c->ApplyToWindow(dialog);
}

// --- dialogs -------------------------------------------------------------------------

static const LangNameEntry kDialogsChildren[] = {{"Dialog", 0}, {nullptr, 0}};

HRESULT KCfgDialogs::GetValue(int, void*) { return E_NOTIMPL; }
ILangCfg* KCfgDialogs::FindChildById(int id) {
  for (auto& d : m_dialogs)
    if (d->Id() == id) return d.get();
  return nullptr;
}
int KCfgDialogs::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, m_dialogs, element);
  return 1;
}
const LangNameEntry* KCfgDialogs::GetChildNameTable() { return kDialogsChildren; }

KCfgDialog* KCfgDialogs::FindByName(const wchar_t* name) const {
  if (!name) return nullptr;
  for (auto& d : m_dialogs)
    if (d->Name() == name) return d.get();
  return nullptr;
}

// --- fonts ---------------------------------------------------------------------------

static const LangNameEntry kFontAttributes[] = {
    {"id", 1}, {"Face", 2}, {"CharSet", 3}, {"Bold", 4}, {"Underline", 5}, {"Size", 6}, {"Default", 7},
    {nullptr, 0}};

KCfgFont::~KCfgFont() {
  if (m_font) ::DeleteObject(m_font);
}
HRESULT KCfgFont::GetValue(int, void*) { return E_NOTIMPL; }
int KCfgFont::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 1: m_id = langxml::ParseDecimal(v); return 1;
    case 2: m_face = langxml::Utf8ToWide(v); return 1;
    case 3: m_charSet = langxml::ParseCharSet(v); return 1;
    case 4: m_bold = langxml::ParseBool(v); return 1;
    case 5: m_underline = langxml::ParseBool(v); return 1;
    case 6: m_size = langxml::ParseDecimal(v); return 1;
    case 7: m_default = langxml::ParseBool(v); return 1;
    default: return 0;
  }
}
const LangNameEntry* KCfgFont::GetAttributeNameTable() { return kFontAttributes; }

LOGFONTW KCfgFont::MakeLogFont() const {
  LOGFONTW lf = {};
  lf.lfHeight = -m_size;
  lf.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = m_underline ? TRUE : FALSE;
  lf.lfCharSet = static_cast<BYTE>(m_charSet);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH;
  const size_t n = m_face.size() < LF_FACESIZE - 1 ? m_face.size() : LF_FACESIZE - 1;
  wmemcpy(lf.lfFaceName, m_face.c_str(), n);
  lf.lfFaceName[n] = 0;
  return lf;
}

HFONT KCfgFont::GetFont() {
  if (!m_font) {
    LOGFONTW lf = MakeLogFont();
    m_font = ::CreateFontIndirectW(&lf);
  }
  return m_font;
}

static const LangNameEntry kFontListChildren[] = {{"Font", 1}, {nullptr, 0}};

HRESULT KCfgFontList::GetValue(int, void*) { return E_NOTIMPL; }
int KCfgFontList::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 1) return 0;
  KCfgFont* f = AddLoaded(this, m_fonts, element);
  if (f->IsDefault()) m_default = f;
  return 1;
}
const LangNameEntry* KCfgFontList::GetChildNameTable() { return kFontListChildren; }

KCfgFont* KCfgFontList::FindFont(int id) const {
  for (auto& f : m_fonts)
    if (f->Id() == id) return f.get();
  return nullptr;
}
HFONT KCfgFontList::GetFontById(int id) {
  KCfgFont* f = FindFont(id);
  return f ? f->GetFont() : nullptr;
}
HFONT KCfgFontList::GetDefaultFont() { return m_default ? m_default->GetFont() : nullptr; }

// --- font manager --------------------------------------------------------------------

static const LangNameEntry kFontMapItemAttributes[] = {{"id", 1}, {"fontid", 2}, {nullptr, 0}};

HRESULT KFontMapItem::GetValue(int, void*) { return E_NOTIMPL; }
int KFontMapItem::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 1: m_id = LookupCommandId(a->Value()); return 1;
    case 2: m_fontListId = langxml::ParseDecimal(a->Value()); return 1;
    default: return 0;
  }
}
const LangNameEntry* KFontMapItem::GetAttributeNameTable() { return kFontMapItemAttributes; }

static const LangNameEntry kFontMapChildren[] = {{"Item", 1}, {nullptr, 0}};
static const LangNameEntry kFontMapAttributes[] = {{"OS", 1}, {"Default", 2}, {nullptr, 0}};

HRESULT KFontMap::GetValue(int, void*) { return E_NOTIMPL; }
int KFontMap::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 1) return 0;
  AddLoaded(this, m_items, element);
  return 1;
}
int KFontMap::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 1: m_osClass = langxml::ParseOsClass(a->Value()); return 1;
    case 2: m_default = langxml::ParseBool(a->Value()); return 1;
    default: return 0;
  }
}
const LangNameEntry* KFontMap::GetChildNameTable() { return kFontMapChildren; }
const LangNameEntry* KFontMap::GetAttributeNameTable() { return kFontMapAttributes; }

const KFontMapItem* KFontMap::FindItem(int id) const {
  for (auto& i : m_items)
    if (i->Id() == id) return i.get();
  return nullptr;
}

static const LangNameEntry kFontMgrChildren[] = {{"FontMap", 1}, {nullptr, 0}};

HRESULT KFontMgr::GetValue(int, void*) { return E_NOTIMPL; }
int KFontMgr::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 1) return 0;
  KFontMap* m = AddLoaded(this, m_maps, element);
  if (m->IsDefault()) m_default = m;
  return 1;
}
const LangNameEntry* KFontMgr::GetChildNameTable() { return kFontMgrChildren; }

int KFontMgr::MapFontId(int fontId) const {
  int osClass = 0;
  GetOSVersionClass(&osClass);
  return MapFontIdForClass(fontId, osClass);
}

int KFontMgr::MapFontIdForClass(int fontId, int osClass) const {
  for (auto& m : m_maps) {
    if (m->OsClass() != osClass) continue;
    const KFontMapItem* item = m->FindItem(fontId);
    if (item) return item->FontListId();
    break;  // the first map of the class decides
  }
  if (m_default) {
    const KFontMapItem* item = m_default->FindItem(fontId);
    if (item) return item->FontListId();
  }
  return -1;
}

// --- main dialog ---------------------------------------------------------------------

static const LangNameEntry kLogoAttributes[] = {
    {"BmpID", 0}, {"BmpHoverID", 1}, {"Pos", 2}, {"Visible", 3}, {"Enable", 4}, {"LinkID", 5}, {nullptr, 0}};

HRESULT KCfgMaindlgLogo::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_ENABLE: return Put<BOOL>(value, m_enable ? TRUE : FALSE);
    case LANGVAL_VISIBLE: return Put<BOOL>(value, m_visible ? TRUE : FALSE);
    case LANGVAL_BITMAP_TEXT:
    case LANGVAL_HOVER_TEXT: {
      const wchar_t* t = LookupText(kind == LANGVAL_BITMAP_TEXT ? m_bmpId : m_bmpHoverId);
      return t ? Put(value, t) : E_FAIL;
    }
    case LANGVAL_POS: return m_hasPos ? Put(value, m_pos) : E_FAIL;
    case LANGVAL_LINK: return PutText(value, m_link);
    default: return E_FAIL;
  }
}
int KCfgMaindlgLogo::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 0: m_bmpId = langxml::ParseDecimal(v); return 1;
    case 1: m_bmpHoverId = langxml::ParseDecimal(v); return 1;
    case 2: {
      RECT r;
      if (langxml::ParseRect(v, &r)) {
        m_pos = r;
        m_hasPos = true;
      }
      return 1;
    }
    case 3: m_visible = langxml::ParseBool(v); return 1;
    case 4: m_enable = langxml::ParseBool(v); return 1;
    case 5: m_link = langxml::Utf8ToWide(v); return 1;
    default: return 0;
  }
}
const LangNameEntry* KCfgMaindlgLogo::GetAttributeNameTable() { return kLogoAttributes; }

static const LangNameEntry kTabItemAttributes[] = {{"Title", 0}, {"DlgID", 1}, {nullptr, 0}};

HRESULT KCfgMaindlgTabItem::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_TITLE: return PutText(value, m_title);
    case LANGVAL_DLGID: return Put(value, m_dlgId);
    default: return E_FAIL;
  }
}
int KCfgMaindlgTabItem::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 0: m_title = langxml::Utf8ToWide(a->Value()); return 1;
    case 1: m_dlgId = LookupCommandId(a->Value()); return 1;
    default: return 0;
  }
}
const LangNameEntry* KCfgMaindlgTabItem::GetAttributeNameTable() { return kTabItemAttributes; }

static const LangNameEntry kTabsChildren[] = {{"TabItem", 0}, {nullptr, 0}};
static const LangNameEntry kTabsAttributes[] = {{"DlgPos", 0}, {nullptr, 0}};

HRESULT KCfgMaindlgTabs::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_COUNT: return Put(value, static_cast<int>(m_items.size()));
    case LANGVAL_DLGPOS: return m_hasDlgPos ? Put(value, m_dlgPos) : E_FAIL;
    default: return E_FAIL;
  }
}
ILangCfg* KCfgMaindlgTabs::GetChild(int kind, int index) {
  if (kind != LANGCHILD_TAB_ITEM || index < 0 || static_cast<size_t>(index) >= m_items.size()) return nullptr;
  return m_items[static_cast<size_t>(index)].get();
}
int KCfgMaindlgTabs::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, m_items, element);
  return 1;
}
int KCfgMaindlgTabs::SetAttribute(int kind, const TiXmlAttribute* a) {
  if (kind != 0) return 0;
  RECT r;
  if (langxml::ParseRect(a->Value(), &r)) {
    m_dlgPos = r;
    m_hasDlgPos = true;
  }
  return 1;
}
const LangNameEntry* KCfgMaindlgTabs::GetChildNameTable() { return kTabsChildren; }
const LangNameEntry* KCfgMaindlgTabs::GetAttributeNameTable() { return kTabsAttributes; }

static const LangNameEntry kMaindlgChildren[] = {{"Logo", 0}, {"Tabs", 1}, {nullptr, 0}};
static const LangNameEntry kMaindlgAttributes[] = {{"Title", 0}, {nullptr, 0}};

HRESULT KCfgMaindlg::GetValue(int kind, void* value) {
  return kind == LANGVAL_TEXT ? PutText(value, m_title) : E_FAIL;
}
ILangCfg* KCfgMaindlg::GetChildByKind(int kind) {
  if (kind == LANGCHILD_LOGO) return m_logo.get();
  if (kind == LANGCHILD_TABS) return m_tabs.get();
  return nullptr;
}
int KCfgMaindlg::AddChild(int kind, const TiXmlElement* element) {
  // A later Logo or Tabs takes the place of an earlier one, which is destroyed.
  if (kind == 0) {
    m_logo.reset(new KCfgMaindlgLogo(this));
    Load(m_logo.get(), element);
    return 1;
  }
  if (kind == 1) {
    m_tabs.reset(new KCfgMaindlgTabs(this));
    Load(m_tabs.get(), element);
    return 1;
  }
  return 0;
}
int KCfgMaindlg::SetAttribute(int kind, const TiXmlAttribute* a) {
  if (kind != 0) return 0;
  m_title = langxml::Utf8ToWide(a->Value());
  return 1;
}
const LangNameEntry* KCfgMaindlg::GetChildNameTable() { return kMaindlgChildren; }
const LangNameEntry* KCfgMaindlg::GetAttributeNameTable() { return kMaindlgAttributes; }
