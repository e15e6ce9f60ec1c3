/*
 * Loads the skin XML file into one process-wide object and serves texts, dialogs, images and menus
 * from it. Load takes the folders from a table built on first use, parses the file and attaches a
 * section object to each of the four top-level elements it finds; lookups then search that
 * section's children by name. The sections refer into the parsed document, and the image section
 * also keeps a pointer to the configuration, so both must outlive them. GetSkinString and
 * GetSkinBitmap go through the current instance and give empty results when there is none.
 */
#include "skin_res.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include <tinyxml.h>

#include "module_folder.h"

namespace VQGUI {

namespace {

std::unique_ptr<skinres> g_instance;

// `base` and `more` joined by the shell's path-append rule; empty when there is no base
// or the result does not fit MAX_PATH. A cut folder would name another folder, and an
// empty one the current folder: either way nothing is loaded.
std::wstring AppendPath(const std::wstring& base, const wchar_t* more) {
  wchar_t buffer[MAX_PATH] = L"";
  // base.copy writes no terminator; the zeroed buffer supplies it, which is why base may have at
  // most MAX_PATH - 1 characters.
  if (base.empty() || base.size() >= MAX_PATH) return std::wstring();
  base.copy(buffer, base.size());
  if (!::PathAppendW(buffer, more)) return std::wstring();
  return buffer;
}

std::wstring CommonDataFolder(const std::wstring& programFolder) {
  wchar_t path[MAX_PATH] = L"";
  // FALSE asks the shell not to create the folder. The fallback joins without a separator, so
  // programFolder has to end in a backslash.
  if (::SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE)) return path;
  return programFolder + L"All User\\";
}

struct PathTable {
  std::wstring programFolder;
  std::wstring commonData;
  const wchar_t* parts[10][4];
};

// Built on first use and kept for the life of the process.
const PathTable& GetPathTable() {
  static const PathTable table = [] {
    PathTable t;
    t.programFolder = GetModuleFolder();
    t.commonData = CommonDataFolder(t.programFolder);
    const wchar_t* exe = t.programFolder.c_str();
    const wchar_t* common = t.commonData.c_str();
    const wchar_t* parts[10][4] = {
        {exe, nullptr, nullptr, nullptr},        {exe, L"lang\\", nullptr, nullptr},
        {exe, L"lang\\", L"chs\\", nullptr},     {exe, L"lang\\", L"chs\\", nullptr},
        {exe, L"lang\\", L"chs\\", L"images\\"}, {exe, L"lang\\", L"chs\\", L"snd\\"},
        {exe, L"lang\\", L"chs\\", L"web\\"},    {exe, L"plugins\\", nullptr, nullptr},
        {exe, L"oem\\", L"chs", nullptr},        {common, L"solvanta\\zeb", nullptr, nullptr},
    };
    std::memcpy(t.parts, parts, sizeof(parts));
    return t;
  }();
  return table;
}

bool IsTrue(const std::wstring& text) {
  return _wcsicmp(text.c_str(), L"true") == 0;
}

}  // namespace

int skinconfig::GetPath(int index, std::wstring& text) {
  if (index < 0 || index > 9) return -1;
  const PathTable& table = GetPathTable();
  std::wstring path = table.parts[index][0];
  for (int i = 1; i < 4 && table.parts[index][i] && !path.empty(); ++i)
    path = AppendPath(path, table.parts[index][i]);
  text = path;
  return static_cast<int>(text.size());
}

void skinconfig::Init() {
  GetPath(2, skinPath_);
  GetPath(4, imagePath_);
}

bool skinstrres::GetString(const wchar_t* name, std::wstring& text) const {
  return element_.ChildElement(name).GetAttribute(L"Text", text);
}

bool skinstrres::GetStringById(int id, std::wstring& text) const {
  std::wstring name = L"ResId(" + std::to_wstring(id) + L")";
  return GetString(name.c_str(), text);
}

bool skindlgres::GetDialog(const wchar_t* name, skinxmldialog& dialog) const {
  SkinXmlElement entry = element_.ChildElement(name);
  if (entry.IsEmpty()) return false;
  return dialog.Attach(entry);
}

bool skinimageres::GetFileName(const wchar_t* name, std::wstring& text) const {
  return element_.ChildElement(name).GetAttribute(L"FileName", text);
}

HANDLE skinimageres::LoadFromFile(const wchar_t* name, UINT type, int cx, int cy,
                                  UINT flags) const {
  std::wstring file;
  if (!config_ || !GetFileName(name, file)) return nullptr;
  std::wstring path = AppendPath(config_->GetImagePath(), file.c_str());
  return ::LoadImageW(nullptr, path.c_str(), type, cx, cy, flags);
}

platform::ScopedBitmap skinimageres::LoadBitmap(const wchar_t* name) const {
  return platform::ScopedBitmap(static_cast<HBITMAP>(
      LoadFromFile(name, IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE | LR_LOADFROMFILE)));
}

platform::ScopedCursor skinimageres::LoadCursor(const wchar_t* name) const {
  return platform::ScopedCursor(static_cast<HCURSOR>(
      LoadFromFile(name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_LOADFROMFILE)));
}

// LR_DEFAULTSIZE is left out here, so a cx or cy of 0 takes the size stored in the file instead of
// the system icon size.
platform::ScopedIcon skinimageres::LoadIcon(const wchar_t* name, int cx, int cy) const {
  return platform::ScopedIcon(
      static_cast<HICON>(LoadFromFile(name, IMAGE_ICON, cx, cy, LR_LOADFROMFILE)));
}

platform::ScopedMenu skinmenures::LoadMenu(const wchar_t* name) const {
  SkinXmlElement entry = element_.ChildElement(name);
  if (entry.IsEmpty()) return platform::ScopedMenu();
  std::wstring popup;
  bool bar = entry.GetAttribute(L"IsPopup", popup) && IsTrue(popup);
  platform::ScopedMenu menu(bar ? ::CreateMenu() : ::CreatePopupMenu());
  if (menu) AppendItems(menu.get(), entry);
  return menu;
}

void skinmenures::AppendItems(HMENU menu, const SkinXmlElement& element) {
  for (SkinXmlElement child = element.FirstChildElement(); !child.IsEmpty();
       child = child.NextSiblingElement()) {
    skinxmlmenuitem item(child);
    std::wstring caption;
    // No Caption skips the item, while an empty one makes a separator further down.
    if (!item.GetStringAttribute(L"Caption", caption)) continue;
    // The file spells a tab as a backslash and a t. In Open\tCtrl+O the pair is found at 4,
    // becomes one tab character, and the search goes on at 5.
    for (size_t at = 0; (at = caption.find(L"\\t", at)) != std::wstring::npos; ++at)
      caption.replace(at, 2, L"\t");
    int id = 0;
    item.GetNumberAttribute(L"ItemId", id);
    std::wstring popup;
    bool isPopup = item.GetStringAttribute(L"IsPopup", popup) && IsTrue(popup);

    // Tested before isPopup, so a separator's own children are ignored.
    if (caption.empty() || caption == L"-") {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (isPopup) {
      // sub stays owned here until AppendMenuW succeeds: a failed append destroys it with what it
      // holds, while after a success the parent menu destroys it.
      platform::ScopedMenu sub(::CreatePopupMenu());
      if (!sub) continue;
      AppendItems(sub.get(), child);
      if (::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub.get()),
                        caption.c_str()))
        sub.release();  // the menu owns it now
    } else {
      ::AppendMenuW(menu, MF_STRING, static_cast<UINT>(id), caption.c_str());
    }
  }
}

// Defined here because the header only declares TiXmlDocument, and unique_ptr needs the complete
// type to delete it.
skinres::skinres() = default;
skinres::~skinres() = default;

bool skinres::CreateInstance() {
  // The old instance goes first, so pointers from an earlier GetInstance, and views into its
  // document, end here even if the new load fails.
  g_instance.reset();
  g_instance.reset(new skinres);
  return g_instance->Load();
}

void skinres::DestroyInstance() {
  g_instance.reset();
}

skinres* skinres::GetInstance() {
  return g_instance.get();
}

void skinres::Clear() {
  // Sections first: they may hold views into the document.
  menus_.reset();
  images_.reset();
  dialogs_.reset();
  strings_.reset();
  config_.reset();
  document_.reset();
}

bool skinres::Load() {
  Clear();
  if (!config_) config_.reset(new skinconfig);
  std::wstring path = AppendPath(config_->GetSkinPath(), L"nwaltray.xml");

  // A wide path opens in any code page; the document is read as UTF-8 whatever it
  // declares, so character references above 255 survive in a file without a declaration.
  document_.reset(new TiXmlDocument);
  std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
  // The XML library keeps what it parsed before an error: a broken file must not load
  // in part.
  bool loaded = file && document_->LoadFile(file.get(), TIXML_ENCODING_UTF8);
  file.reset();
  // A file that parses but holds no element counts as a failure too.
  const TiXmlElement* root = loaded ? document_->RootElement() : nullptr;
  if (!root) {
    Clear();
    return false;
  }
  SkinXmlElement rootView(root);
  // All four objects exist after a successful load, even for a section the file lacks; after a
  // failed one their getters return null.
  strings_.reset(new skinstrres);
  dialogs_.reset(new skindlgres);
  images_.reset(new skinimageres(config_.get()));
  menus_.reset(new skinmenures);
  SkinXmlElement section;
  if (!(section = rootView.ChildElement(L"StringTable")).IsEmpty()) strings_->Attach(section);
  if (!(section = rootView.ChildElement(L"DialogList")).IsEmpty()) dialogs_->Attach(section);
  if (!(section = rootView.ChildElement(L"Image")).IsEmpty()) images_->Attach(section);
  if (!(section = rootView.ChildElement(L"Menu")).IsEmpty()) menus_->Attach(section);
  return true;
}

std::wstring GetSkinString(const wchar_t* name) {
  std::wstring text;
  skinres* skin = skinres::GetInstance();
  // A failed load leaves an instance without sections, so both pointers are checked.
  if (skin && skin->GetStringRes()) skin->GetStringRes()->GetString(name, text);
  return text;
}

platform::ScopedBitmap GetSkinBitmap(const wchar_t* name) {
  skinres* skin = skinres::GetInstance();
  if (!skin || !skin->GetImageRes()) return platform::ScopedBitmap();
  return skin->GetImageRes()->LoadBitmap(name);
}

}  // namespace VQGUI
