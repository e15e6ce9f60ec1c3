/*
 * Turns XML elements into a tree of model objects and answers queries from it. Load drives the
 * filling: it translates each attribute and child name to a kind through the object's tables, then
 * hands it to SetAttribute or AddChild. AddChild makes the child with its parent already set and
 * calls Load on it, so the tree grows by recursion and a child can resolve names up the chain
 * while it is being read. Afterwards GetValue and the Find and Get methods read the tree, and
 * ApplyToWindow carries dialog settings over to real windows.
 */
#include "langcfg.h"

#include <cwchar>

#include "langxml.h"
#include "os_version.h"

using zeb::ILangCfg;
using zeb::LangNameEntry;

namespace {

// Holds just the terminator, so a class that doesn't override a table getter sees each name as
// kind -1.
const LangNameEntry kEmptyTable[] = {{nullptr, 0}};

// Gives the kind of the first entry that matches. The numbers have meaning only inside the class
// that owns the table: "BkColor" is 0 for a state but 4 for a control, and neither is a LANGVAL_
// value.
int KindOf(const LangNameEntry* table, const char* name) {
  if (!table) return -1;
  for (; table->name; ++table)
    if (langxml::NameEquals(table->name, name)) return table->kind;
  return -1;
}

// Writes through an untyped pointer, so T must be exactly the type the caller reads for that kind;
// a bool written where a BOOL is expected would fill only one of its bytes.
template <typename T>
HRESULT Put(void* out, const T& v) {
  if (!out) return E_POINTER;
  *static_cast<T*>(out) = v;
  return S_OK;
}

// Empty text counts as not set and gives E_FAIL, even before `out` is checked. The caller gets a
// pointer into the model's own string, which a later change to that string can invalidate.
HRESULT PutText(void* out, const std::wstring& text) {
  if (text.empty()) return E_FAIL;
  return Put<const wchar_t*>(out, text.c_str());
}

// Makes a child of `parent`, fills it from the element and appends it.
template <typename T>
T* AddLoaded(ILangCfg* parent, std::vector<std::unique_ptr<T>>& list, const TiXmlElement* element) {
  // The list owns the child before it is loaded. The raw pointer stays good when the vector grows,
  // since only the owning pointers move and not the objects.
  list.push_back(std::unique_ptr<T>(new T(parent)));
  T* child = list.back().get();
  KLangCfgBase::Load(child, element);
  return child;
}

}  // namespace

// --- base ----------------------------------------------------------------------------

HRESULT KLangCfgBase::GetValue(int, void*) {
  return E_NOTIMPL;
}
ILangCfg* KLangCfgBase::FindChildById(int) {
  return nullptr;
}
ILangCfg* KLangCfgBase::GetChild(int, int) {
  return nullptr;
}
ILangCfg* KLangCfgBase::GetChildByKind(int) {
  return nullptr;
}
// Climbs one parent at a time until an override answers; a chain that ends without one gives -1.
// LookupText and LookupFont climb in the same way and end with null.
int KLangCfgBase::LookupCommandId(const char* name) {
  return pParent_ ? pParent_->LookupCommandId(name) : -1;
}
const wchar_t* KLangCfgBase::LookupText(int id) {
  return pParent_ ? pParent_->LookupText(id) : nullptr;
}
HFONT KLangCfgBase::LookupFont(int fontId) {
  return pParent_ ? pParent_->LookupFont(fontId) : nullptr;
}
int KLangCfgBase::AddChild(int, const TiXmlElement*) {
  return 0;
}
int KLangCfgBase::SetAttribute(int, const TiXmlAttribute*) {
  return 0;
}
const LangNameEntry* KLangCfgBase::GetChildNameTable() {
  return kEmptyTable;
}
const LangNameEntry* KLangCfgBase::GetAttributeNameTable() {
  return kEmptyTable;
}

// Uses only the interface, so the object's own overrides decide what is kept. Attributes come
// before children, which means an object's own fields are set by the time its children load.
// Results of SetAttribute and AddChild are ignored: a name that is in no table arrives as -1, is
// dropped by the object, and loading goes on.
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

// Both colours succeed even when the element had no such attribute; the caller then gets the
// initial 0.
HRESULT KCfgControlState::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_BKCOLOR:
      return Put(value, bkColor_);
    case LANGVAL_TXTCOLOR:
      return Put(value, txtColor_);
    default:
      return E_FAIL;
  }
}
// States have no children. The error code doesn't stop the loading, because Load doesn't look at
// it.
int KCfgControlState::AddChild(int, const TiXmlElement*) {
  return E_NOTIMPL;
}
// Returns 1 when the attribute is one this class knows, whether or not its value could be parsed,
// and 0 otherwise. The other SetAttribute overrides follow the same rule.
int KCfgControlState::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 0:
      langxml::ParseColour(a->Value(), &bkColor_);
      return 1;
    case 1:
      langxml::ParseColour(a->Value(), &txtColor_);
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KCfgControlState::GetAttributeNameTable() {
  return kStateAttributes;
}

// --- control -------------------------------------------------------------------------

static const LangNameEntry kControlChildren[] = {{"State", 0}, {nullptr, 0}};
static const LangNameEntry kControlAttributes[] = {{"id", 0},     {"Visible", 1}, {"Text", 2},
                                                   {"Pos", 3},    {"BkColor", 4}, {"TxtColor", 5},
                                                   {"FontID", 6}, {nullptr, 0}};

// Text, position and font report E_FAIL when they are missing, while the colours and the state
// count always have a value to give.
HRESULT KCfgControl::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_TEXT:
      return PutText(value, text_);
    case LANGVAL_BKCOLOR:
      return Put(value, bkColor_);
    case LANGVAL_TXTCOLOR:
      return Put(value, txtColor_);
    case LANGVAL_POS:
      return hasPos_ ? Put(value, pos_) : E_FAIL;
    case LANGVAL_FONT: {
      // The font is looked up on each query by climbing the parent chain; the control keeps only
      // the id.
      HFONT f = LookupFont(fontId_);
      return f ? Put(value, f) : E_FAIL;
    }
    case LANGVAL_COUNT:
      return Put(value, static_cast<int>(states_.size()));
    default:
      return E_FAIL;
  }
}
ILangCfg* KCfgControl::GetChild(int kind, int index) {
  // The negative test must come before the cast, since -1 as a size_t would be a huge index.
  if (kind != LANGCHILD_STATE || index < 0 || static_cast<size_t>(index) >= states_.size())
    return nullptr;
  return states_[static_cast<size_t>(index)].get();
}
int KCfgControl::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, states_, element);
  return 1;
}
int KCfgControl::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 0:
      // The file gives ids by name and the parent chain turns them into numbers. A name it doesn't
      // know leaves -1, which ApplyToWindow skips.
      id_ = LookupCommandId(v);
      return 1;
    case 1:
      // Remembers that the attribute was present, so that a control without it keeps the
      // visibility its window already has.
      hasVisible_ = true;
      visible_ = langxml::ParseBool(v);
      return 1;
    case 2:
      text_ = langxml::Expand(Utf8ToWide(v));
      return 1;
    case 3: {
      // Parsed into a local first, so a malformed value leaves pos_ and hasPos_ as they were.
      RECT r;
      if (langxml::ParseRect(v, &r)) {
        pos_ = r;
        hasPos_ = true;
      }
      return 1;
    }
    case 4:
      langxml::ParseColour(v, &bkColor_);
      return 1;
    case 5:
      langxml::ParseColour(v, &txtColor_);
      return 1;
    case 6:
      fontId_ = LookupCommandId(v);
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KCfgControl::GetChildNameTable() {
  return kControlChildren;
}
const LangNameEntry* KCfgControl::GetAttributeNameTable() {
  return kControlAttributes;
}

// Changes only what the file set: empty text, a missing position and an unknown font leave the
// window alone. Moving and setting the font ask for no repaint, and visibility comes last, so a
// control that gets shown already has its new text, place and font.
void KCfgControl::ApplyToWindow(HWND dialog) {
  // -1 means no usable id. It is also the usual id of static labels in dialog templates, so
  // looking it up could hit an unrelated control.
  if (id_ == -1) return;
  HWND child = ::GetDlgItem(dialog, id_);
  if (!child) return;
  if (!text_.empty()) ::SetWindowTextW(child, text_.c_str());
  if (hasPos_)
    ::MoveWindow(child, pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top, FALSE);
  if (fontId_ != -1) {
    // WM_SETFONT doesn't hand over ownership: the window goes on using the handle, so the font
    // must outlive it.
    if (HFONT f = LookupFont(fontId_))
      ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  }
  if (hasVisible_) ::ShowWindow(child, visible_ ? SW_SHOW : SW_HIDE);
}

// --- dialog --------------------------------------------------------------------------

static const LangNameEntry kDialogChildren[] = {{"Item", 0}, {nullptr, 0}};
static const LangNameEntry kDialogAttributes[] = {
    {"ID", 0}, {"Name", 1}, {"Text", 2}, {"FontID", 3}, {nullptr, 0}};

HRESULT KCfgDialog::GetValue(int, void*) {
  return E_NOTIMPL;
}
// The first match in document order wins. Controls whose id name was unknown all carry -1, so
// asking for -1 returns the first of those.
ILangCfg* KCfgDialog::FindChildById(int id) {
  for (auto& c : controls_)
    if (c->Id() == id) return c.get();
  return nullptr;
}
int KCfgDialog::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, controls_, element);
  return 1;
}
int KCfgDialog::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 0:
      id_ = LookupCommandId(v);
      return 1;
    case 1:
      // FindByName compares with the name after this expansion, not with the raw attribute.
      name_ = langxml::Expand(Utf8ToWide(v));
      return 1;
    case 2:
      // Line marks are replaced in the raw text, before Expand runs. Only the dialog's text gets
      // this step; a control's text is just expanded.
      text_ = langxml::Expand(langxml::ReplaceLineMarks(Utf8ToWide(v)));
      return 1;
    case 3:
      // Read as a decimal number, unlike a control's FontID, which is a name resolved through the
      // parent chain.
      fontId_ = langxml::ParseDecimal(v);
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KCfgDialog::GetChildNameTable() {
  return kDialogChildren;
}
const LangNameEntry* KCfgDialog::GetAttributeNameTable() {
  return kDialogAttributes;
}

// `dialog` must already have its child windows, because each control is found by id under it.
// Items with no matching window are passed over.
void KCfgDialog::ApplyToWindow(HWND dialog) {
  if (!text_.empty()) ::SetWindowTextW(dialog, text_.c_str());
  for (auto& c : controls_) c->ApplyToWindow(dialog);
}

// --- dialogs -------------------------------------------------------------------------

static const LangNameEntry kDialogsChildren[] = {{"Dialog", 0}, {nullptr, 0}};

HRESULT KCfgDialogs::GetValue(int, void*) {
  return E_NOTIMPL;
}
ILangCfg* KCfgDialogs::FindChildById(int id) {
  for (auto& d : dialogs_)
    if (d->Id() == id) return d.get();
  return nullptr;
}
int KCfgDialogs::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, dialogs_, element);
  return 1;
}
const LangNameEntry* KCfgDialogs::GetChildNameTable() {
  return kDialogsChildren;
}

KCfgDialog* KCfgDialogs::FindByName(const wchar_t* name) const {
  // Comparing a std::wstring with a null pointer is undefined, hence the test. An empty name is
  // allowed and finds the first dialog that has no name.
  if (!name) return nullptr;
  for (auto& d : dialogs_)
    if (d->Name() == name) return d.get();
  return nullptr;
}

// --- fonts ---------------------------------------------------------------------------

static const LangNameEntry kFontAttributes[] = {{"id", 1},      {"Face", 2},      {"CharSet", 3},
                                                {"Bold", 4},    {"Underline", 5}, {"Size", 6},
                                                {"Default", 7}, {nullptr, 0}};

KCfgFont::~KCfgFont() = default;
HRESULT KCfgFont::GetValue(int, void*) {
  return E_NOTIMPL;
}
int KCfgFont::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 1:
      id_ = langxml::ParseDecimal(v);
      return 1;
    case 2:
      face_ = Utf8ToWide(v);
      return 1;
    case 3:
      charSet_ = langxml::ParseCharSet(v);
      return 1;
    case 4:
      bold_ = langxml::ParseBool(v);
      return 1;
    case 5:
      underline_ = langxml::ParseBool(v);
      return 1;
    case 6:
      size_ = langxml::ParseDecimal(v);
      return 1;
    case 7:
      default_ = langxml::ParseBool(v);
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KCfgFont::GetAttributeNameTable() {
  return kFontAttributes;
}

// Builds the description from the loaded attributes alone, with no scaling for screen resolution.
LOGFONTW KCfgFont::MakeLogFont() const {
  LOGFONTW lf = {};
  // A negative height asks for character height rather than cell height: Size 12 becomes -12. A
  // size of 0 lets the font mapper choose its default height.
  lf.lfHeight = -size_;
  lf.lfWeight = bold_ ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = underline_ ? TRUE : FALSE;
  lf.lfCharSet = static_cast<BYTE>(charSet_);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH;
  // LF_FACESIZE is 32, so a face name of 40 characters is cut to 31, leaving room for the
  // terminator.
  const size_t n = face_.size() < LF_FACESIZE - 1 ? face_.size() : LF_FACESIZE - 1;
  wmemcpy(lf.lfFaceName, face_.c_str(), n);
  lf.lfFaceName[n] = 0;
  return lf;
}

// Call it only after loading: the first successful call fixes the font, and attributes set later
// don't change it. If creation fails nothing is stored, and the next call tries again. The model
// keeps the handle, so callers must not delete it.
HFONT KCfgFont::GetFont() {
  if (!font_) {
    LOGFONTW lf = MakeLogFont();
    font_.reset(::CreateFontIndirectW(&lf));
  }
  return font_.get();
}

static const LangNameEntry kFontListChildren[] = {{"Font", 1}, {nullptr, 0}};

HRESULT KCfgFontList::GetValue(int, void*) {
  return E_NOTIMPL;
}
int KCfgFontList::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 1) return 0;
  KCfgFont* f = AddLoaded(this, fonts_, element);
  // The flag can be tested here because AddLoaded has already read the attributes. With several
  // default fonts the last one wins, whereas FindFont takes the first of several equal ids.
  if (f->IsDefault()) default_ = f;
  return 1;
}
const LangNameEntry* KCfgFontList::GetChildNameTable() {
  return kFontListChildren;
}

KCfgFont* KCfgFontList::FindFont(int id) const {
  for (auto& f : fonts_)
    if (f->Id() == id) return f.get();
  return nullptr;
}
HFONT KCfgFontList::GetFontById(int id) {
  KCfgFont* f = FindFont(id);
  return f ? f->GetFont() : nullptr;
}
HFONT KCfgFontList::GetDefaultFont() {
  return default_ ? default_->GetFont() : nullptr;
}

// --- font manager --------------------------------------------------------------------

static const LangNameEntry kFontMapItemAttributes[] = {{"id", 1}, {"fontid", 2}, {nullptr, 0}};

HRESULT KFontMapItem::GetValue(int, void*) {
  return E_NOTIMPL;
}
// Links two sets of numbers: "id" is resolved as a name, just like a control's FontID, while
// "fontid" is a decimal number like the "id" of a Font entry. An item missing either one keeps -1
// for it.
int KFontMapItem::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 1:
      id_ = LookupCommandId(a->Value());
      return 1;
    case 2:
      fontListId_ = langxml::ParseDecimal(a->Value());
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KFontMapItem::GetAttributeNameTable() {
  return kFontMapItemAttributes;
}

static const LangNameEntry kFontMapChildren[] = {{"Item", 1}, {nullptr, 0}};
static const LangNameEntry kFontMapAttributes[] = {{"OS", 1}, {"Default", 2}, {nullptr, 0}};

HRESULT KFontMap::GetValue(int, void*) {
  return E_NOTIMPL;
}
int KFontMap::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 1) return 0;
  AddLoaded(this, items_, element);
  return 1;
}
// A map without an OS attribute keeps class 1, the initial value of osClass_.
int KFontMap::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 1:
      osClass_ = langxml::ParseOsClass(a->Value());
      return 1;
    case 2:
      default_ = langxml::ParseBool(a->Value());
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KFontMap::GetChildNameTable() {
  return kFontMapChildren;
}
const LangNameEntry* KFontMap::GetAttributeNameTable() {
  return kFontMapAttributes;
}

const KFontMapItem* KFontMap::FindItem(int id) const {
  for (auto& i : items_)
    if (i->Id() == id) return i.get();
  return nullptr;
}

static const LangNameEntry kFontMgrChildren[] = {{"FontMap", 1}, {nullptr, 0}};

HRESULT KFontMgr::GetValue(int, void*) {
  return E_NOTIMPL;
}
int KFontMgr::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 1) return 0;
  KFontMap* m = AddLoaded(this, maps_, element);
  // As with fonts, a later default map replaces an earlier one. The default also stays in maps_,
  // so it can be chosen by its OS class as well.
  if (m->IsDefault()) default_ = m;
  return 1;
}
const LangNameEntry* KFontMgr::GetChildNameTable() {
  return kFontMgrChildren;
}

int KFontMgr::MapFontId(int fontId) const {
  int osClass = 0;
  GetOSVersionClass(&osClass);
  return MapFontIdForClass(fontId, osClass);
}

// Say two maps have class 2, the first with 500 -> 3 and the second with 501 -> 4, and the default
// map has 501 -> 7. Asking for 501 in class 2 gives 7: the first map lacks it, the second is not
// tried, and the default answers. An item that is found ends the search even when its own font id
// is -1.
int KFontMgr::MapFontIdForClass(int fontId, int osClass) const {
  for (auto& m : maps_) {
    if (m->OsClass() != osClass) continue;
    const KFontMapItem* item = m->FindItem(fontId);
    if (item) return item->FontListId();
    break;  // the first map of the class decides
  }
  if (default_) {
    const KFontMapItem* item = default_->FindItem(fontId);
    if (item) return item->FontListId();
  }
  return -1;
}

// --- main dialog ---------------------------------------------------------------------

static const LangNameEntry kLogoAttributes[] = {{"BmpID", 0},   {"BmpHoverID", 1}, {"Pos", 2},
                                                {"Visible", 3}, {"Enable", 4},     {"LinkID", 5},
                                                {nullptr, 0}};

// Enable and Visible start out true, so a logo without these attributes reports both as on. Text,
// position and link give E_FAIL when there is nothing to return.
HRESULT KCfgMaindlgLogo::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_ENABLE:
      // The type is spelled out so that a full BOOL is written rather than the one byte of a bool.
      return Put<BOOL>(value, enable_ ? TRUE : FALSE);
    case LANGVAL_VISIBLE:
      return Put<BOOL>(value, visible_ ? TRUE : FALSE);
    case LANGVAL_BITMAP_TEXT:
    case LANGVAL_HOVER_TEXT: {
      // The logo stores text ids, not texts. The string comes from the parent chain at query time,
      // so the pointer doesn't belong to this object.
      const wchar_t* t = LookupText(kind == LANGVAL_BITMAP_TEXT ? bmpId_ : bmpHoverId_);
      return t ? Put(value, t) : E_FAIL;
    }
    case LANGVAL_POS:
      return hasPos_ ? Put(value, pos_) : E_FAIL;
    case LANGVAL_LINK:
      return PutText(value, link_);
    default:
      return E_FAIL;
  }
}
int KCfgMaindlgLogo::SetAttribute(int kind, const TiXmlAttribute* a) {
  const char* v = a->Value();
  switch (kind) {
    case 0:
      bmpId_ = langxml::ParseDecimal(v);
      return 1;
    case 1:
      bmpHoverId_ = langxml::ParseDecimal(v);
      return 1;
    case 2: {
      RECT r;
      if (langxml::ParseRect(v, &r)) {
        pos_ = r;
        hasPos_ = true;
      }
      return 1;
    }
    case 3:
      visible_ = langxml::ParseBool(v);
      return 1;
    case 4:
      enable_ = langxml::ParseBool(v);
      return 1;
    case 5:
      link_ = Utf8ToWide(v);
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KCfgMaindlgLogo::GetAttributeNameTable() {
  return kLogoAttributes;
}

static const LangNameEntry kTabItemAttributes[] = {{"Title", 0}, {"DlgID", 1}, {nullptr, 0}};

HRESULT KCfgMaindlgTabItem::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_TITLE:
      return PutText(value, title_);
    case LANGVAL_DLGID:
      // Succeeds even when no dialog id was given or its name was unknown, so callers have to
      // check for -1.
      return Put(value, dlgId_);
    default:
      return E_FAIL;
  }
}
int KCfgMaindlgTabItem::SetAttribute(int kind, const TiXmlAttribute* a) {
  switch (kind) {
    case 0:
      title_ = Utf8ToWide(a->Value());
      return 1;
    case 1:
      dlgId_ = LookupCommandId(a->Value());
      return 1;
    default:
      return 0;
  }
}
const LangNameEntry* KCfgMaindlgTabItem::GetAttributeNameTable() {
  return kTabItemAttributes;
}

static const LangNameEntry kTabsChildren[] = {{"TabItem", 0}, {nullptr, 0}};
static const LangNameEntry kTabsAttributes[] = {{"DlgPos", 0}, {nullptr, 0}};

// LANGVAL_COUNT gives the upper bound for the index of GetChild, which returns the tabs in
// document order.
HRESULT KCfgMaindlgTabs::GetValue(int kind, void* value) {
  switch (kind) {
    case LANGVAL_COUNT:
      return Put(value, static_cast<int>(items_.size()));
    case LANGVAL_DLGPOS:
      return hasDlgPos_ ? Put(value, dlgPos_) : E_FAIL;
    default:
      return E_FAIL;
  }
}
ILangCfg* KCfgMaindlgTabs::GetChild(int kind, int index) {
  if (kind != LANGCHILD_TAB_ITEM || index < 0 || static_cast<size_t>(index) >= items_.size())
    return nullptr;
  return items_[static_cast<size_t>(index)].get();
}
int KCfgMaindlgTabs::AddChild(int kind, const TiXmlElement* element) {
  if (kind != 0) return 0;
  AddLoaded(this, items_, element);
  return 1;
}
int KCfgMaindlgTabs::SetAttribute(int kind, const TiXmlAttribute* a) {
  if (kind != 0) return 0;
  RECT r;
  if (langxml::ParseRect(a->Value(), &r)) {
    dlgPos_ = r;
    hasDlgPos_ = true;
  }
  return 1;
}
const LangNameEntry* KCfgMaindlgTabs::GetChildNameTable() {
  return kTabsChildren;
}
const LangNameEntry* KCfgMaindlgTabs::GetAttributeNameTable() {
  return kTabsAttributes;
}

static const LangNameEntry kMaindlgChildren[] = {{"Logo", 0}, {"Tabs", 1}, {nullptr, 0}};
static const LangNameEntry kMaindlgAttributes[] = {{"Title", 0}, {nullptr, 0}};

HRESULT KCfgMaindlg::GetValue(int kind, void* value) {
  // The main dialog's title is served as LANGVAL_TEXT; LANGVAL_TITLE is the kind a tab item
  // answers to, and here it fails.
  return kind == LANGVAL_TEXT ? PutText(value, title_) : E_FAIL;
}
// Null when the file had no such element. The object stays owned by the main dialog, and a pointer
// to it lasts only until another Logo or Tabs element is added.
ILangCfg* KCfgMaindlg::GetChildByKind(int kind) {
  if (kind == LANGCHILD_LOGO) return logo_.get();
  if (kind == LANGCHILD_TABS) return tabs_.get();
  return nullptr;
}
int KCfgMaindlg::AddChild(int kind, const TiXmlElement* element) {
  // A later Logo or Tabs takes the place of an earlier one, which is destroyed.
  if (kind == 0) {
    // The new object starts from its defaults, so nothing set by an earlier Logo carries over. It
    // is stored first and then loaded, with this dialog as its parent for lookups.
    logo_.reset(new KCfgMaindlgLogo(this));
    Load(logo_.get(), element);
    return 1;
  }
  if (kind == 1) {
    tabs_.reset(new KCfgMaindlgTabs(this));
    Load(tabs_.get(), element);
    return 1;
  }
  return 0;
}
int KCfgMaindlg::SetAttribute(int kind, const TiXmlAttribute* a) {
  if (kind != 0) return 0;
  title_ = Utf8ToWide(a->Value());
  return 1;
}
const LangNameEntry* KCfgMaindlg::GetChildNameTable() {
  return kMaindlgChildren;
}
const LangNameEntry* KCfgMaindlg::GetAttributeNameTable() {
  return kMaindlgAttributes;
}
