// The updater's language object: one process-wide object that loads the interface
// language (an external XML file, a language archive or the built-in resources),
// hands out texts, fonts, bitmaps, icons and menus, and translates dialogs by their
// class name. The rest of the updater uses Init (through CreateLangMain), Release,
// GetString, ApplyDialog and GetDefaultFont.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <tinyxml.h>

#include "langcfg.h"
#include "langxml.h"
#include "menu.h"
#include "scoped_handle.h"
#include "wnd.h"

namespace zeb {

class CVQLang {
 public:
  // Loads the language; 0 when a resource argument is zero or nothing could be loaded.
  virtual int STDMETHODCALLTYPE Init(HMODULE module, UINT id1, LPCWSTR type1, UINT id2,
                                     LPCWSTR type2) = 0;
  // Clears the tables and destroys the object.
  virtual void STDMETHODCALLTYPE Release() = 0;
  // GetString's text copied when the buffer holds it with its NUL: 1; else 0 and the
  // buffer is untouched. (Under UNICODE the Win32 macro makes the name LoadStringW,
  // the same in every file that includes this header.)
  virtual int STDMETHODCALLTYPE LoadString(wchar_t* buffer, int length, UINT id) = 0;
  // The text of the id, "Not Found" when there is none. Always 1.
  virtual int STDMETHODCALLTYPE GetString(std::wstring& text, UINT id) = 0;
  virtual CMenu* STDMETHODCALLTYPE GetMenu(LPCWSTR name) = 0;
  // Translates the dialog window; `name` none means the window's class name. 1 when
  // the dialogs model has the name, else 0.
  virtual int STDMETHODCALLTYPE ApplyDialog(LPCWSTR name, CWnd* window) = 0;
  virtual HFONT STDMETHODCALLTYPE GetFont(int fontId) = 0;
  virtual HFONT STDMETHODCALLTYPE GetDefaultFont() = 0;
  virtual HBITMAP STDMETHODCALLTYPE GetBitmap(LPCWSTR fileName) = 0;
  virtual HICON STDMETHODCALLTYPE GetIcon(LPCWSTR fileName) = 0;
  virtual void STDMETHODCALLTYPE GetLanguage(std::wstring& code) = 0;
  // Deep copy of a menu's entries; a target without a menu gets a new pop-up menu.
  virtual void STDMETHODCALLTYPE CopyMenu(CMenu* source, CMenu* target) = 0;
  virtual HMENU STDMETHODCALLTYPE GetMenuHandle(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13(void* argument) = 0;
  virtual int STDMETHODCALLTYPE Reserved14() = 0;
  virtual int STDMETHODCALLTYPE Reserved15(void* argument) = 0;
  // 2: the main-dialog model, 7: the dialogs model, else none.
  virtual ILangCfg* STDMETHODCALLTYPE GetConfig(int kind) = 0;

 protected:
  ~CVQLang() = default;
};

class CVQLang_Ex : public CVQLang {
 public:
  // ApplyDialog on a temporary wrapper attached to the handle.
  virtual int STDMETHODCALLTYPE ApplyDialogToHwnd(LPCWSTR name, HWND window) = 0;

 protected:
  ~CVQLang_Ex() = default;
};

}  // namespace zeb

// GetConfig kinds.
enum { LANGCFG_MAINDLG = 2, LANGCFG_DIALOGS = 7 };

class CVQLangMain : public zeb::CVQLang_Ex, public KLangCfgBase {
 public:
  CVQLangMain();
  ~CVQLangMain() override;

  int STDMETHODCALLTYPE Init(HMODULE module, UINT id1, LPCWSTR type1, UINT id2,
                             LPCWSTR type2) override;
  void STDMETHODCALLTYPE Release() override;
  int STDMETHODCALLTYPE LoadString(wchar_t* buffer, int length, UINT id) override;
  int STDMETHODCALLTYPE GetString(std::wstring& text, UINT id) override;
  CMenu* STDMETHODCALLTYPE GetMenu(LPCWSTR name) override;
  int STDMETHODCALLTYPE ApplyDialog(LPCWSTR name, CWnd* window) override;
  HFONT STDMETHODCALLTYPE GetFont(int fontId) override;
  HFONT STDMETHODCALLTYPE GetDefaultFont() override;
  HBITMAP STDMETHODCALLTYPE GetBitmap(LPCWSTR fileName) override;
  HICON STDMETHODCALLTYPE GetIcon(LPCWSTR fileName) override;
  void STDMETHODCALLTYPE GetLanguage(std::wstring& code) override;
  void STDMETHODCALLTYPE CopyMenu(CMenu* source, CMenu* target) override;
  HMENU STDMETHODCALLTYPE GetMenuHandle(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE Reserved13(void* argument) override;
  int STDMETHODCALLTYPE Reserved14() override;
  int STDMETHODCALLTYPE Reserved15(void* argument) override;
  zeb::ILangCfg* STDMETHODCALLTYPE GetConfig(int kind) override;

  // The root of every model tree.
  zeb::ILangCfg* STDMETHODCALLTYPE GetChildByKind(int kind) override;
  int STDMETHODCALLTYPE LookupCommandId(const char* name) override;
  HFONT STDMETHODCALLTYPE LookupFont(int fontId) override;
  const zeb::LangNameEntry* STDMETHODCALLTYPE GetChildNameTable() override;

  // Parses one language file into the tables (used by the loading passes).
  bool ParseLanguageFile(const std::wstring& path);
  bool ParseLanguageText(const char* data, size_t size);
  bool ParseBuiltInResource(UINT id, LPCWSTR type);

  // The full path of the last external language file tried.
  const std::wstring& GetLastFile() const { return lastFile_; }
  // The folder for images taken out of archives, with a trailing '\'.
  const wchar_t* GetTempFolder() const { return tempFolder_; }
  const langxml::VariableTable& GetVariables() const { return variables_; }
  // Number of command names and texts held.
  size_t CommandCount() const { return commands_.size(); }
  size_t StringCount() const { return strings_.size(); }
  // The fonts model, none before a Fonts section was read.
  KCfgFontList* GetFontList() const { return fonts_.get(); }

 private:
  void Clear();
  void LoadVariables();
  bool ReadVariablesFile(const std::wstring& path);
  void ChooseTempFolder();
  bool LoadLanguagePass(const std::wstring& folder, const std::wstring& fileName, int pass);
  bool ParseLoadedDocument();
  bool ReadStrings(const TiXmlElement* section);
  bool ReadCommandsMap(const TiXmlElement* section);
  bool ReadMenu(const TiXmlElement* element);
  bool FillMenu(const TiXmlElement* element, HMENU menu);
  void ReadImages(const TiXmlElement* section, const char* elementName, UINT imageType);
  HANDLE LoadImageFromSources(const std::wstring& fileName, UINT imageType);
  HANDLE LoadImageFromArchive(const std::wstring& archive, const std::wstring& fileName,
                              UINT imageType);
  uint32_t ResolveItemId(const TiXmlElement* element) const;
  HFONT BuiltInFont();
  zeb::ILangCfg* Root() { return static_cast<KLangCfgBase*>(this); }

  std::unordered_map<std::wstring, uint32_t> commands_;
  std::unordered_map<uint32_t, std::wstring> strings_;
  std::unordered_map<std::wstring, std::unique_ptr<CMenu>> menus_;
  std::unordered_map<std::wstring, platform::ScopedBitmap> bitmaps_;
  std::unordered_map<std::wstring, platform::ScopedIcon> icons_;
  langxml::VariableTable variables_;
  std::unique_ptr<KCfgDialogs> dialogs_;
  std::unique_ptr<KCfgMaindlg> maindlg_;
  std::unique_ptr<KCfgFontList> fonts_;
  std::unique_ptr<KFontMgr> fontMgr_;
  platform::ScopedFont builtInFont_;
  TiXmlDocument doc_;
  HMODULE module_ = nullptr;
  std::wstring lastFile_;
  UINT resIds_[2] = {0, 0};
  LPCWSTR resTypes_[2] = {nullptr, nullptr};
  wchar_t tempFolder_[MAX_PATH] = {};
};

class CVQLangMain_Ex final : public CVQLangMain {
 public:
  int STDMETHODCALLTYPE ApplyDialogToHwnd(LPCWSTR name, HWND window) override;
};

// The process-wide language object.
extern CVQLangMain_Ex* g_pLangMain;

// Makes and loads the language object from the executable's resources 289 and 280 of
// type "LANG" and hands its texts to the update log. 0 when it could not be made or
// loaded; the start-up then ends.
int CreateLangMain();
// Releases the language object. Always 1.
int ReleaseLangMain();

// A text of the process-wide language object ("Not Found" without one).
std::wstring LangString(UINT id);
