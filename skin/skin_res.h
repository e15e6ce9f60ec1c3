// The skin resources of the process: skinres, the root that loads the skin file
// <exe folder>\lang\chs\nwaltray.xml once, its configuration (folders) and its four
// section objects (StringTable, DialogList, Image, Menu), and the free functions through
// which the tray fetches texts and bitmaps.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "scoped_handle.h"
#include "skin_xml.h"

class TiXmlDocument;

namespace VQGUI {

class skinconfigbase {
 public:
  virtual ~skinconfigbase() = default;
  virtual const std::wstring& GetSkinPath() const = 0;
  virtual const std::wstring& GetImagePath() const = 0;
  virtual void Init() = 0;
};

// The skin folder and the image folder, fixed at construction.
class skinconfig : public skinconfigbase {
 public:
  skinconfig() { Init(); }
  const std::wstring& GetSkinPath() const override { return skinPath_; }
  const std::wstring& GetImagePath() const override { return imagePath_; }
  void Init() override;

  // Entry `index` (0 to 9) of the folder table into `text`; its length, or -1 (text
  // unchanged) for any other index. 0 the program's folder, 1 lang\, 2 and 3 lang\chs\,
  // 4 lang\chs\images\, 5 lang\chs\snd\, 6 lang\chs\web\, 7 plugins\, 8 oem\chs, 9 the
  // common application data folder's solvanta\zeb.
  static int GetPath(int index, std::wstring& text);

 private:
  std::wstring skinPath_;
  std::wstring imagePath_;
};

class skinstrresbase {
 public:
  virtual ~skinstrresbase() = default;
  virtual bool GetStringById(int id, std::wstring& text) const = 0;
  virtual bool GetString(const wchar_t* name, std::wstring& text) const = 0;
};

// StringTable: one child per text, named by its id, with the text in `Text`.
class skinstrres : public skinstrresbase, public skinxmlobject {
 public:
  bool GetStringById(int id, std::wstring& text) const override;
  bool GetString(const wchar_t* name, std::wstring& text) const override;
};

class skindlgresbase {
 public:
  virtual ~skindlgresbase() = default;
  virtual bool GetDialog(const wchar_t* name, skinxmldialog& dialog) const = 0;
};

// DialogList: one child per dialog, named by its id.
class skindlgres : public skindlgresbase, public skinxmlobject {
 public:
  bool GetDialog(const wchar_t* name, skinxmldialog& dialog) const override;
};

class skinimageresbase {
 public:
  virtual ~skinimageresbase() = default;
  virtual bool GetFileName(const wchar_t* name, std::wstring& text) const = 0;
  virtual platform::ScopedBitmap LoadBitmap(const wchar_t* name) const = 0;
  virtual platform::ScopedCursor LoadCursor(const wchar_t* name) const = 0;
  virtual platform::ScopedIcon LoadIcon(const wchar_t* name, int cx, int cy) const = 0;
};

// Image: one child per image, named by its id, with the file name (inside the image
// folder) in `FileName`. Every loader gives an empty owner when the configuration, the
// entry, its FileName or the file is missing.
class skinimageres : public skinimageresbase, public skinxmlobject {
 public:
  explicit skinimageres(const skinconfig* config) : config_(config) {}
  bool GetFileName(const wchar_t* name, std::wstring& text) const override;
  platform::ScopedBitmap LoadBitmap(const wchar_t* name) const override;
  platform::ScopedCursor LoadCursor(const wchar_t* name) const override;
  platform::ScopedIcon LoadIcon(const wchar_t* name, int cx, int cy) const override;

 private:
  HANDLE LoadFromFile(const wchar_t* name, UINT type, int cx, int cy, UINT flags) const;
  const skinconfig* config_;  // not owned
};

class skinmenuresbase {
 public:
  virtual ~skinmenuresbase() = default;
  virtual platform::ScopedMenu LoadMenu(const wchar_t* name) const = 0;
};

// Menu: one child per menu; its children are the items (Caption, ItemId, IsPopup).
class skinmenures : public skinmenuresbase, public skinxmlobject {
 public:
  platform::ScopedMenu LoadMenu(const wchar_t* name) const override;
  // Appends the items described by the children of `element` to `menu`.
  static void AppendItems(HMENU menu, const SkinXmlElement& element);
};

class skinresbase {
 public:
  virtual ~skinresbase() = default;
  virtual skinconfig* GetConfig() const = 0;
  virtual skinstrres* GetStringRes() const = 0;
  virtual skindlgres* GetDialogRes() const = 0;
  virtual skinimageres* GetImageRes() const = 0;
  virtual skinmenures* GetMenuRes() const = 0;
};

// The resource root. One instance per process, made by CreateInstance; the views its
// sections hand out point into its document and live as long as it does.
class skinres : public skinresbase {
 public:
  skinres();
  ~skinres() override;
  skinres(const skinres&) = delete;
  skinres& operator=(const skinres&) = delete;

  // Replaces the process-wide instance by a new one and loads it; the instance stays
  // in place (empty) when loading fails.
  static bool CreateInstance();
  static void DestroyInstance();
  static skinres* GetInstance();

  // Reads the skin file. False (and everything cleared) when it is missing, not well
  // formed or has no element.
  bool Load();
  void Clear();

  skinconfig* GetConfig() const override { return config_.get(); }
  skinstrres* GetStringRes() const override { return strings_.get(); }
  skindlgres* GetDialogRes() const override { return dialogs_.get(); }
  skinimageres* GetImageRes() const override { return images_.get(); }
  skinmenures* GetMenuRes() const override { return menus_.get(); }

 private:
  std::unique_ptr<TiXmlDocument> document_;
  std::unique_ptr<skinconfig> config_;
  std::unique_ptr<skinstrres> strings_;
  std::unique_ptr<skindlgres> dialogs_;
  std::unique_ptr<skinimageres> images_;
  std::unique_ptr<skinmenures> menus_;
};

// The skin text `name`; empty when there is no skin, no string section or no entry.
std::wstring GetSkinString(const wchar_t* name);

// The skin image `name` as a bitmap the caller owns; empty without a skin or image.
platform::ScopedBitmap GetSkinBitmap(const wchar_t* name);

}  // namespace VQGUI
