/*
 * Loads a program's language document and then answers requests for its strings, menus, images,
 * fonts and dialog settings. Init reads the variables and picks a temporary folder, then parses
 * XML from built-in resources, loose files or archives in up to two passes. Sections are read
 * straight into the object's maps and trees, so a later source overrides entries of an earlier
 * one, and the look-ups only read what is there. Menus, images and trees handed out stay owned by
 * the object. The functions at the end keep one process-wide object and reach the host's folders
 * and language code through callbacks, which must be set before CreateLangMain.
 */
#include "vqlang.h"

#include <shlobj.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "files.h"
#include "lang_host.h"
#include "langarchive.h"
#include "module_folder.h"
#include "text.h"

using langxml::FindAttribute;
using langxml::IsElement;

CVQLangMain_Ex* g_pLangMain = nullptr;

namespace {

// A callback may be unset; each use in this code tests it before the call.
LangHost g_host;

const wchar_t kNotFound[] = L"Not Found";
const zeb::LangNameEntry kRootChildren[] = {{"FontMgr", 1}, {"Fonts", 2}, {nullptr, 0}};

// Windows path buffers of MAX_PATH characters include the terminator, so 259 characters is the
// longest path accepted.
bool FitsPath(const std::wstring& path) {
  return !path.empty() && path.size() < MAX_PATH;
}

// The module's file name without folder and extension.
std::wstring ModuleFileTitle(HMODULE module) {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  // A return equal to the buffer size means the path was cut off. The empty title makes Init go
  // without a file name and rely on built-in resources for the text.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring name(path, n);
  size_t slash = name.find_last_of(L"\\/");
  // The folder goes first, so that a dot in a folder name isn't taken for the extension. Only the
  // last dot counts: "my.tool.exe" gives "my.tool".
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return name;
}

// A copy with CR LF and lone CR turned into LF, as the file loader does.
std::string NormaliseLineEnds(const char* data, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == '\r') {
      out.push_back('\n');
      // Skips the LF of a CR LF pair; the size test keeps a CR at the very end from reading past
      // the data. "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < size && data[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Creates the folder when needed and proves it writable with a new unique file of
// our own, which is deleted again.
bool IsWritableFolder(const wchar_t* folder) {
  // GetTempFileNameW refuses folder paths longer than MAX_PATH - 14, because it adds a file name
  // of its own.
  if (!folder[0] || wcslen(folder) > MAX_PATH - 14) return false;
  CreateDirectoryChain(folder);
  wchar_t probe[MAX_PATH] = {};
  // Zero as the unique number makes Windows create the file, not just name it, so success proves
  // write access.
  if (!GetTempFileNameW(folder, L"vql", 0, probe)) return false;
  DeleteFileW(probe);
  return true;
}

// `target` must hold MAX_PATH characters; it keeps its old content when the folder is too long.
bool CopyFolder(wchar_t* target, const std::wstring& folder) {
  if (folder.size() >= MAX_PATH) return false;
  wcscpy(target, folder.c_str());
  return true;
}

// Empty on failure. The path has no backslash at its end, so callers add one before the subfolder.
std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0])
    return std::wstring();
  return path;
}

// Looks the text up at the moment of the call, so the host gets "Not Found" for an id that hasn't
// been read yet.
std::wstring LogText(unsigned id) {
  return LangString(id);
}

// Opens a language or variables file by its wide path, refusing files no language file
// comes near in size (the XML reader would hold all of it in memory at once).
FILE* OpenXmlFile(const std::wstring& path) {
  // The caller owns the returned file and must close it.
  if (!FitsPath(path)) return nullptr;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return nullptr;
  long long size = _filelengthi64(_fileno(f));
  if (size < 0 || static_cast<unsigned long long>(size) > langarchive::kMaxEntryBytes) {
    fclose(f);
    return nullptr;
  }
  return f;
}

// A section of a tree-shaped kind takes the place of the one read before: the old tree
// goes first, then the new one is read from the element.
template <typename T>
void ReplaceModel(std::unique_ptr<T>& model, zeb::ILangCfg* root, const TiXmlElement* element) {
  // Pointers that GetConfig gave out for the earlier tree end here.
  model.reset();
  model.reset(new T(root));
  KLangCfgBase::Load(model.get(), element);
}

void CopyMenuItems(HMENU source, HMENU target) {
  int count = GetMenuItemCount(source);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof(mii);
    // With no text buffer set, the first query only reports the text length in `cch`.
    mii.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    if (!GetMenuItemInfoW(source, static_cast<UINT>(i), TRUE, &mii)) continue;
    // Separators are handled before the length test, which would otherwise drop them for having no
    // text.
    if (mii.fType & MFT_SEPARATOR) {
      AppendMenuW(target, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    if (mii.cch == 0) continue;  // entries without text are dropped
    std::wstring text(mii.cch + 1, L'\0');
    mii.dwTypeData = &text[0];
    // For the second query `cch` is the buffer size and must count the terminator: a 4-character
    // text needs 5.
    mii.cch += 1;
    if (!GetMenuItemInfoW(source, static_cast<UINT>(i), TRUE, &mii)) continue;
    text.resize(wcslen(text.c_str()));
    if (text.empty()) continue;
    if (mii.hSubMenu) {
      // A submenu is rebuilt rather than shared, because destroying a menu also destroys its
      // submenus and both owners would free the same handle.
      HMENU sub = CreatePopupMenu();
      if (!sub) continue;
      CopyMenuItems(mii.hSubMenu, sub);
      // Once appended, the submenu is destroyed along with `target`; after a failure it still
      // belongs to this function.
      if (!AppendMenuW(target, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str()))
        DestroyMenu(sub);
    } else {
      // Only the id and the text are carried over; check marks and greyed states are not.
      AppendMenuW(target, MF_STRING, mii.wID, text.c_str());
    }
  }
}

}  // namespace

// --- lifetime ------------------------------------------------------------------------

CVQLangMain::CVQLangMain() : KLangCfgBase(nullptr) {}

CVQLangMain::~CVQLangMain() {
  Clear();
}

// There is no reference count: one call ends the object, which must have been made with new.
void STDMETHODCALLTYPE CVQLangMain::Release() {
  Clear();
  delete this;
}

// Pointers and handles from GetMenu, GetBitmap and GetIcon are no longer valid after this.
void CVQLangMain::Clear() {
  menus_.clear();
  bitmaps_.clear();
  icons_.clear();
  commands_.clear();
  strings_.clear();
  variables_.clear();
  // Withdraws the table only if it is this object's own, so another object's registration
  // survives. The destructor comes through here too, which keeps a dead table from staying
  // registered.
  if (langxml::GetProcessVariables() == &variables_) langxml::SetProcessVariables(nullptr);
  doc_.Clear();
}

// --- loading -------------------------------------------------------------------------

int STDMETHODCALLTYPE CVQLangMain::Init(HMODULE module, UINT id1, LPCWSTR type1, UINT id2,
                                        LPCWSTR type2) {
  if (!id1 || !type1 || !id2 || !type2) return 0;
  Clear();
  // Variables come before any parsing because strings and menus are expanded as they are read. The
  // temporary folder is also needed by then, for images kept in archives.
  LoadVariables();
  ChooseTempFolder();
  module_ = module;
  doc_.Clear();

  // Slot 1 is the base text that each pass parses first; slot 0 is the last resort at the end of
  // the second pass.
  resIds_[0] = id1;
  resTypes_[0] = type1;
  resIds_[1] = id2;
  resTypes_[1] = type2;

  std::wstring title = ModuleFileTitle(module);
  std::wstring fileName = title.empty() ? std::wstring() : title + L".xml";
  // The edition folder wins; the language folders under the root are tried only if it gives no
  // usable document.
  if (LoadLanguagePass(LangSuiteFolderPath(kLangEditionFolder), fileName, 1)) return 1;
  return LoadLanguagePass(LangSuiteFolderPath(kLangRootFolder), fileName, 2) ? 1 : 0;
}

bool CVQLangMain::LoadLanguagePass(const std::wstring& folder, const std::wstring& fileName,
                                   int pass) {
  // Pass 1 has no language code, so its file lies directly in the folder and its archive is named
  // just ".ar".
  const std::wstring code = pass == 1 ? std::wstring() : LangLanguageCode();
  // The base goes in first and its entries stay under whatever follows: an id missing from the
  // language file keeps the built-in text. Without the base the pass fails.
  if (!ParseBuiltInResource(resIds_[1], resTypes_[1])) return false;

  if (!fileName.empty() && !folder.empty()) {
    // The folder must end with a backslash, as the code is joined on directly: "C:\S\" with "chs"
    // and "app.xml" gives "C:\S\chs\app.xml". With an empty code the backslash is doubled, which
    // Windows accepts.
    std::wstring path = folder + code + L"\\" + fileName;
    if (FitsPath(path)) {
      // Remembers the last path tried, whether or not it can be read.
      lastFile_ = path;
      if (ParseLanguageFile(path)) return true;
    }
    // Reached only when the loose file didn't load, so a loose file takes priority over the same
    // name in the archive.
    std::wstring archive = folder + L"\\" + code + L".ar";
    std::string bytes;
    if (FitsPath(archive) && langarchive::ReadEntry(archive, fileName, &bytes) &&
        ParseLanguageText(bytes.data(), bytes.size()))
      return true;
  }
  // In pass 1 the base alone isn't a success, so that Init goes on to the second pass.
  if (pass != 2) return false;
  return ParseBuiltInResource(resIds_[0], resTypes_[0]);
}

bool CVQLangMain::ParseBuiltInResource(UINT id, LPCWSTR type) {
  if (!id || !type) return false;
  // A null module stands for the program's own executable.
  HMODULE module = module_ ? module_ : GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!res) return false;
  HGLOBAL loaded = LoadResource(module, res);
  // Resource data has no terminator, so its size must travel with it. The memory belongs to the
  // module and needs no release.
  DWORD size = SizeofResource(module, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  return ParseLanguageText(static_cast<const char*>(data), size);
}

bool CVQLangMain::ParseLanguageFile(const std::wstring& path) {
  FILE* f = OpenXmlFile(path);
  if (!f) return false;
  doc_.Clear();
  bool loaded = doc_.LoadFile(f, TIXML_ENCODING_UTF8);
  // The whole tree is in memory after LoadFile, so the file can be closed before the sections are
  // read.
  fclose(f);
  return loaded && ParseLoadedDocument();
}

bool CVQLangMain::ParseLanguageText(const char* data, size_t size) {
  if (!data || size == 0) return false;
  // The copy also supplies the terminating zero that Parse needs. It may go out of scope
  // afterwards, since the nodes hold their own text.
  std::string text = NormaliseLineEnds(data, size);
  doc_.Clear();
  doc_.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !doc_.Error() && ParseLoadedDocument();
}

bool CVQLangMain::ParseLoadedDocument() {
  const TiXmlElement* root = doc_.RootElement();
  // The root name must match in exact case, unlike the section names below.
  if (!root || std::strcmp(root->Value(), "VQLang") != 0) return false;
  bool any = false;
  // Sections are handled in document order. Strings and menus that use command names therefore
  // need the CommandsMap before them, or one from a source parsed earlier.
  for (const TiXmlElement* s = root->FirstChildElement(); s; s = s->NextSiblingElement()) {
    any = true;
    // A menu or command map that can't be read fails the whole document, while strings and images
    // skip bad entries. What was stored before the failure stays in the maps.
    if (IsElement(s, "Menus")) {
      for (const TiXmlElement* m = s->FirstChildElement(); m; m = m->NextSiblingElement())
        if (IsElement(m, "Menu") && !ReadMenu(m)) return false;
    } else if (IsElement(s, "Strings")) {
      ReadStrings(s);
    } else if (IsElement(s, "CommandsMap")) {
      if (!ReadCommandsMap(s)) return false;
    } else if (IsElement(s, "Bitmaps")) {
      ReadImages(s, "Bitmap", IMAGE_BITMAP);
    } else if (IsElement(s, "Icons")) {
      ReadImages(s, "Icon", IMAGE_ICON);
    } else if (IsElement(s, "Dialogs")) {
      ReplaceModel(dialogs_, Root(), s);
    } else if (IsElement(s, "Fonts")) {
      ReplaceModel(fonts_, Root(), s);
    } else if (IsElement(s, "FontMgr")) {
      ReplaceModel(fontMgr_, Root(), s);
    } else if (IsElement(s, "Maindlg")) {
      ReplaceModel(maindlg_, Root(), s);
    }
  }
  // One child element of any name is enough, but an empty root counts as not loaded, so the next
  // source gets its turn.
  return any;
}

uint32_t CVQLangMain::ResolveItemId(const TiXmlElement* element) const {
  const char* v = FindAttribute(element, "ID");
  if (!v) return 0;
  unsigned long n = 0;
  // A leading digit settles it as a number, so "12abc" is 12 and can't be a command name. Other
  // text is looked up as a name first and then tried as a number, which covers "+7". Zero means no
  // id, and the callers skip such entries.
  if (*v >= '0' && *v <= '9') return langxml::ParseUnsigned(v, &n) ? n : 0;
  auto it = commands_.find(AcpToWide(v));
  if (it != commands_.end()) return it->second;
  return langxml::ParseUnsigned(v, &n) ? n : 0;
}

bool CVQLangMain::ReadStrings(const TiXmlElement* section) {
  for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!IsElement(e, "Item")) continue;
    uint32_t id = ResolveItemId(e);
    if (id == 0) continue;
    const char* text = FindAttribute(e, "Text");
    if (!text) continue;
    // Line marks are replaced before expansion; those inside variable values were already replaced
    // when the variables were read. With u = "Ann", "Hi $$u$${n}" becomes "Hi Ann" and a line
    // feed. A repeated id takes the later text.
    strings_[id] = langxml::Expand(langxml::ReplaceLineMarks(Utf8ToWide(text)));
  }
  return true;
}

bool CVQLangMain::ReadCommandsMap(const TiXmlElement* section) {
  for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
    // Stricter than ReadStrings: a foreign element or an incomplete item stops the reading, though
    // the commands before it remain.
    if (!IsElement(e, "Item")) return false;
    const char* id = FindAttribute(e, "ID");
    const char* name = FindAttribute(e, "Name");
    unsigned long n = 0;
    if (!id || !name || !langxml::ParseUnsigned(id, &n)) return false;
    // The key is converted from the ANSI code page, as in ResolveItemId and LookupCommandId; all
    // three must agree or names won't be found.
    commands_[AcpToWide(name)] = static_cast<uint32_t>(n);
  }
  return true;
}

bool CVQLangMain::ReadMenu(const TiXmlElement* element) {
  std::wstring name = Utf8ToWide(FindAttribute(element, "Name"));
  if (name.empty()) return false;
  // The earlier menu of this name goes before the new one is built, so after a failure there is
  // none under this name.
  menus_.erase(name);
  std::unique_ptr<CMenu> menu(new CMenu);
  bool bar = langxml::NameEquals(FindAttribute(element, "Type"), "Bar");
  if (!(bar ? menu->CreateMenu() : menu->CreatePopupMenu())) return false;
  if (!FillMenu(element, menu->GetSafeHmenu())) return false;
  menus_[name] = std::move(menu);
  return true;
}

bool CVQLangMain::FillMenu(const TiXmlElement* element, HMENU menu) {
  std::wstring raw;  // an entry without Text keeps the text of the entry before it
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (const char* t = FindAttribute(e, "Text")) raw = Utf8ToWide(t);
    // Expanded into a fresh copy each time, so `raw` never picks up the shortcut that may be added
    // below and pass it on to the next entry.
    std::wstring text = langxml::Expand(raw);
    if (IsElement(e, "Item")) {
      uint32_t id = ResolveItemId(e);
      if (id == 0) continue;
      const char* shortcut = FindAttribute(e, "Shortcut");
      // Windows sets the part after the tab in a column of its own, as in "Open", tab, "Ctrl+O".
      if (shortcut && *shortcut) text += L"\t" + Utf8ToWide(shortcut);
      if (!AppendMenuW(menu, MF_STRING, id, text.c_str())) return false;
    } else if (IsElement(e, "Menu")) {
      HMENU sub = CreatePopupMenu();
      if (!sub) return false;
      // The submenu is filled before it is attached. Until the append succeeds nothing else owns
      // it, so either failure must destroy it here.
      if (!FillMenu(e, sub) ||
          !AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
        DestroyMenu(sub);
        return false;
      }
    } else if (IsElement(e, "Separator")) {
      if (!AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)) return false;
    }
  }
  return true;
}

// `imageType` must fit `elementName`: it decides both the handle's type and the map that owns it.
void CVQLangMain::ReadImages(const TiXmlElement* section, const char* elementName, UINT imageType) {
  for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!IsElement(e, elementName)) continue;
    std::wstring fileName = AcpToWide(FindAttribute(e, "FileName"));
    if (fileName.empty()) continue;
    HANDLE image = LoadImageFromSources(fileName, imageType);
    // An image that can't be loaded leaves one stored earlier under the same name in place.
    if (!image) continue;
    if (imageType == IMAGE_BITMAP)
      bitmaps_[fileName].reset(static_cast<HBITMAP>(image));
    else
      icons_[fileName].reset(static_cast<HICON>(image));
  }
}

HANDLE CVQLangMain::LoadImageFromSources(const std::wstring& fileName, UINT imageType) {
  auto fromFile = [imageType](const std::wstring& path) -> HANDLE {
    if (!FitsPath(path)) return nullptr;
    // Zero sizes without LR_DEFAULTSIZE load the image in its own size.
    return LoadImageW(nullptr, path.c_str(), imageType, 0, 0, LR_LOADFROMFILE);
  };
  // Searches in the same order as the text passes: edition file, edition archive, language folder,
  // language archive. The first hit ends the search.
  const std::wstring edition = LangSuiteFolderPath(kLangEditionFolder);
  if (!edition.empty()) {
    if (HANDLE h = fromFile(edition + fileName)) return h;
    if (HANDLE h = LoadImageFromArchive(edition + L"\\.ar", fileName, imageType)) return h;
  }
  const std::wstring root = LangSuiteFolderPath(kLangRootFolder);
  if (root.empty()) return nullptr;
  const std::wstring& code = LangLanguageCode();
  if (HANDLE h = fromFile(root + code + L"\\" + fileName)) return h;
  return LoadImageFromArchive(root + L"\\" + code + L".ar", fileName, imageType);
}

HANDLE CVQLangMain::LoadImageFromArchive(const std::wstring& archive, const std::wstring& fileName,
                                         UINT imageType) {
  std::string bytes;
  if (!FitsPath(archive) || !langarchive::ReadEntry(archive, fileName, &bytes)) return nullptr;
  // The images loader wants a file: a new unique one of our own, gone again at once.
  wchar_t path[MAX_PATH] = {};
  if (!tempFolder_[0] || !GetTempFileNameW(tempFolder_, L"vql", 0, path)) return nullptr;
  HANDLE image = nullptr;
  // GetTempFileNameW has already created the file, so it is opened as an existing one and emptied.
  platform::ScopedKernelHandle f(CreateFileW(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                             FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (f) {
    DWORD written = 0;
    bool ok =
        bytes.size() <= 0xFFFFFFFFu &&
        WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    // The file was opened without sharing, so it must be closed before LoadImageW can read it and
    // DeleteFileW can remove it.
    f.reset();
    if (ok) image = LoadImageW(nullptr, path, imageType, 0, 0, LR_LOADFROMFILE);
  }
  // Runs after failures too, so no temporary file is left behind; a loaded image no longer needs
  // it.
  DeleteFileW(path);
  return image;
}

void CVQLangMain::LoadVariables() {
  variables_.clear();
  // The first file that yields at least one variable is used alone; the two are not merged.
  for (LangSuiteFolder folder : {kLangEditionFolder, kLangCodeFolder}) {
    const std::wstring path = LangSuiteFolderPath(folder);
    if (!path.empty() && ReadVariablesFile(path + L"trvtemp.xml")) break;
  }
  // The table is registered even when it is empty. Expand then removes complete "$$name$$" pairs
  // as unknown names instead of leaving them in the text.
  langxml::SetProcessVariables(&variables_);
}

bool CVQLangMain::ReadVariablesFile(const std::wstring& path) {
  FILE* f = OpenXmlFile(path);
  if (!f) return false;
  // A separate document, so the language tree in `doc_` isn't touched.
  TiXmlDocument doc;
  bool loaded = doc.LoadFile(f, TIXML_ENCODING_UTF8);
  fclose(f);
  if (!loaded) return false;
  const TiXmlElement* root = doc.RootElement();
  if (!root || std::strcmp(root->Value(), "VQLang") != 0) return false;
  const TiXmlElement* strings = root->FirstChildElement();
  while (strings && !IsElement(strings, "Strings")) strings = strings->NextSiblingElement();
  if (!strings) return false;
  for (const TiXmlElement* e = strings->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!IsElement(e, "Item")) continue;
    const char* id = FindAttribute(e, "ID");
    const char* text = FindAttribute(e, "Text");
    if (!id || !text) continue;
    // ExpandVariables trims the name between the markers but the key is stored as written, so an
    // ID needs to be free of outer blanks to be found.
    variables_[Utf8ToWide(id)] = langxml::ReplaceLineMarks(Utf8ToWide(text));
  }
  // A file without usable items counts as unread, which lets LoadVariables try the next folder.
  return !variables_.empty();
}

void CVQLangMain::ChooseTempFolder() {
  wchar_t temp[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // When the buffer is too small, GetTempPathW returns the size it needs, so a result of MAX_PATH
  // or more isn't a path.
  if (n > 0 && n < MAX_PATH) {
    std::wstring folder(temp, n);
    AddTrailingBackslash(folder);
    if (CopyFolder(tempFolder_, folder) && IsWritableFolder(tempFolder_)) return;
  }
  std::wstring appData = ShellFolder(CSIDL_APPDATA);
  if (!appData.empty() && CopyFolder(tempFolder_, appData + L"\\ZEB_Temp\\") &&
      IsWritableFolder(tempFolder_))
    return;
  std::wstring common = ShellFolder(CSIDL_COMMON_APPDATA);
  // The last candidate stays chosen whatever the test says; the call still matters because it
  // creates the folder. If that didn't work, LoadImageFromArchive gets no temporary file and
  // returns null.
  if (!common.empty() && CopyFolder(tempFolder_, common + L"\\ZEB_Temp\\"))
    IsWritableFolder(tempFolder_);
}

// --- look-ups ------------------------------------------------------------------------

int STDMETHODCALLTYPE CVQLangMain::GetString(std::wstring& text, UINT id) {
  auto it = strings_.find(id);
  // An unknown id also returns 1, so callers can tell it only by the text "Not Found".
  text = it != strings_.end() ? it->second : std::wstring(kNotFound);
  return 1;
}

int STDMETHODCALLTYPE CVQLangMain::LoadString(wchar_t* buffer, int length, UINT id) {
  std::wstring text;
  GetString(text, id);
  // `length` must leave room for the terminator: "abc" needs 4, and with 3 the buffer stays
  // untouched and the result is 0.
  if (!buffer || length <= 0 || static_cast<size_t>(length) <= text.size()) return 0;
  wmemcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

CMenu* STDMETHODCALLTYPE CVQLangMain::GetMenu(LPCWSTR name) {
  if (!name) return nullptr;
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second.get();
}

HMENU STDMETHODCALLTYPE CVQLangMain::GetMenuHandle(LPCWSTR name) {
  CMenu* m = GetMenu(name);
  return m ? m->GetSafeHmenu() : nullptr;
}

// The handle remains the object's; callers must not delete it.
HBITMAP STDMETHODCALLTYPE CVQLangMain::GetBitmap(LPCWSTR fileName) {
  if (!fileName) return nullptr;
  auto it = bitmaps_.find(fileName);
  return it == bitmaps_.end() ? nullptr : it->second.get();
}

HICON STDMETHODCALLTYPE CVQLangMain::GetIcon(LPCWSTR fileName) {
  if (!fileName) return nullptr;
  auto it = icons_.find(fileName);
  return it == icons_.end() ? nullptr : it->second.get();
}

void STDMETHODCALLTYPE CVQLangMain::GetLanguage(std::wstring& code) {
  code = LangLanguageCode();
}

// Created on first use and then kept. The negative height asks for a character height of 12 units
// rather than a cell height.
HFONT CVQLangMain::BuiltInFont() {
  if (!builtInFont_)
    builtInFont_.reset(CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH, L"Tahoma"));
  return builtInFont_.get();
}

HFONT STDMETHODCALLTYPE CVQLangMain::GetFont(int fontId) {
  if (fontMgr_) {
    // -1 means the id has no mapping. The search then falls to the list's default font and finally
    // to the built-in one, so callers get null only if even that can't be created.
    int listId = fontMgr_->MapFontId(fontId);
    if (listId != -1 && fonts_) {
      if (HFONT f = fonts_->GetFontById(listId)) return f;
    }
  }
  if (fonts_) {
    if (HFONT f = fonts_->GetDefaultFont()) return f;
  }
  return BuiltInFont();
}

HFONT STDMETHODCALLTYPE CVQLangMain::GetDefaultFont() {
  if (fonts_) {
    if (HFONT f = fonts_->GetDefaultFont()) return f;
  }
  return BuiltInFont();
}

int STDMETHODCALLTYPE CVQLangMain::ApplyDialog(LPCWSTR name, CWnd* window) {
  if (!window) return 0;
  HWND hwnd = window->GetSafeHwnd();
  if (!hwnd || !IsWindow(hwnd)) return 0;
  // Without a name, the window's class name selects the dialog entry.
  std::wstring dialogName =
      name ? std::wstring(name) : AcpToWide(window->GetRuntimeClassName().c_str());
  KCfgDialog* dialog = dialogs_ ? dialogs_->FindByName(dialogName.c_str()) : nullptr;
  if (!dialog) return 0;

  HFONT font = nullptr;
  // A dialog without a font id takes the list's default or nothing; the built-in font isn't used,
  // and the window then keeps the font it has.
  if (dialog->FontId() == -1)
    font = fonts_ ? fonts_->GetDefaultFont() : nullptr;
  else
    font = GetFont(dialog->FontId());
  if (font) {
    // A window stores the handle and makes no copy, so the font must live as long as the window
    // uses it.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // An IP address control keeps its own font: it sizes its fields by it.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t cls[33] = {};
      GetClassNameW(child, cls, 33);
      if (wcscmp(cls, L"SysIPAddress32") != 0)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
  }
  dialog->ApplyToWindow(hwnd);
  return 1;
}

void STDMETHODCALLTYPE CVQLangMain::CopyMenu(CMenu* source, CMenu* target) {
  if (!source || !target || !source->GetSafeHmenu()) return;
  // A target without a menu gets a new popup; an existing one keeps its entries and the copies
  // follow them.
  if (!target->GetSafeHmenu() && !target->CreatePopupMenu()) return;
  CopyMenuItems(source->GetSafeHmenu(), target->GetSafeHmenu());
}

HRESULT STDMETHODCALLTYPE CVQLangMain::Reserved13(void*) {
  return E_NOTIMPL;
}
int STDMETHODCALLTYPE CVQLangMain::Reserved14() {
  return 0;
}
int STDMETHODCALLTYPE CVQLangMain::Reserved15(void*) {
  return 0;
}

// Null for other kinds and for sections that haven't been read. The pointer is replaced when its
// section is read again.
zeb::ILangCfg* STDMETHODCALLTYPE CVQLangMain::GetConfig(int kind) {
  if (kind == LANGCFG_MAINDLG) return maindlg_.get();
  if (kind == LANGCFG_DIALOGS) return dialogs_.get();
  return nullptr;
}

zeb::ILangCfg* STDMETHODCALLTYPE CVQLangMain::GetChildByKind(int kind) {
  return GetConfig(kind);
}

int STDMETHODCALLTYPE CVQLangMain::LookupCommandId(const char* name) {
  if (!name) return -1;
  auto it = commands_.find(AcpToWide(name));
  return it == commands_.end() ? -1 : static_cast<int>(it->second);
}

// Unlike GetFont this has no fallback, so null tells the caller that the id has no font of its
// own.
HFONT STDMETHODCALLTYPE CVQLangMain::LookupFont(int fontId) {
  if (!fontMgr_ || !fonts_) return nullptr;
  int listId = fontMgr_->MapFontId(fontId);
  return listId == -1 ? nullptr : fonts_->GetFontById(listId);
}

// The table is static and ends with an entry whose name is null.
const zeb::LangNameEntry* STDMETHODCALLTYPE CVQLangMain::GetChildNameTable() {
  return kRootChildren;
}

int STDMETHODCALLTYPE CVQLangMain_Ex::ApplyDialogToHwnd(LPCWSTR name, HWND window) {
  CWnd temporary;
  if (!temporary.Attach(window)) return 0;
  int r = ApplyDialog(name, &temporary);
  // The window belongs to the caller and is let go before `temporary` is destroyed. With a null
  // name, ApplyDialog sees the class of this temporary object, not that of the caller's own.
  temporary.Detach();
  return r;
}

// --- the process-wide object ---------------------------------------------------------

void SetLangHost(const LangHost& host) {
  g_host = host;
}

const LangHost& GetLangHost() {
  return g_host;
}

// Without a callback the path is empty, which makes the loading code leave out the files of that
// folder.
std::wstring LangSuiteFolderPath(LangSuiteFolder folder) {
  return g_host.suiteFolder ? g_host.suiteFolder(folder) : std::wstring();
}

const std::wstring& LangLanguageCode() {
  // Static because a reference is returned. For the same reason the host's callback must return a
  // reference to a string that outlives the call.
  static const std::wstring kDefault = L"chs";
  return g_host.languageCode ? g_host.languageCode() : kDefault;
}

int CreateLangMain() {
  InitModuleFolder();
  // The pointer is set before Init and stays set if Init fails, so ReleaseLangMain is needed in
  // both cases. A second call without a release would overwrite it.
  g_pLangMain = new (std::nothrow) CVQLangMain_Ex;
  if (!g_pLangMain) return 0;
  if (GetLangHost().textsReady) GetLangHost().textsReady(&LogText);
  // The first resource is the last resort and the second is the base text read in each pass.
  return g_pLangMain->Init(GetModuleHandleW(nullptr), 289, L"LANG", 280, L"LANG") ? 1 : 0;
}

int ReleaseLangMain() {
  if (g_pLangMain) {
    // The host is told to drop the text function before the object behind it goes.
    if (GetLangHost().textsReady) GetLangHost().textsReady(nullptr);
    g_pLangMain->Release();
    g_pLangMain = nullptr;
  }
  return 1;
}

// Works before creation and after release as well, giving "Not Found".
std::wstring LangString(UINT id) {
  std::wstring text(kNotFound);
  if (g_pLangMain) g_pLangMain->GetString(text, id);
  return text;
}
