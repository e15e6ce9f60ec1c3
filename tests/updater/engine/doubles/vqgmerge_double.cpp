// Double of VQGMerge.DLL, the signature-package merge library: one merge object whose
// answers come from [VQGMerge] of the script; Prepare reports the script's Required and
// Available lists through the callback.
#include <windows.h>

#include <string>

#include "export_guard.h"
#include "outside_components.h"
#include "outside_double.h"

using namespace outside_double;

namespace {

const wchar_t kSection[] = L"VQGMerge";

// The items of a list text separated by `separator`.
template <class F>
void ForEachItem(const std::wstring& text, wchar_t separator, F f) {
  // Empty items are skipped: "a,,b" gives "a" (0 to 1), nothing at 2, then "b" up to the end of
  // the text. Blanks around an item are kept.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) f(text.substr(start, end - start));
    start = end + 1;
  }
}

class MergeObject : public ISignMergeObject {
 public:
  int RIVLO_OUTSIDE_CALL Reserved0() override { return Call(L"Reserved0", 0); }
  int RIVLO_OUTSIDE_CALL Reserved1() override { return Call(L"Reserved1", 0); }
  int RIVLO_OUTSIDE_CALL Init(ISignMergeCallbackW* callback, const wchar_t* installFolder,
                              const wchar_t* workFolder, int zero, const wchar_t* signs,
                              const wchar_t* fileList) override {
    return platform::GuardedExport(-1, [&] {
      // Kept but not owned: Prepare calls through this pointer, so it must stay valid for as long
      // as Prepare may be called. A later Init replaces it.
      callback_ = callback;
      Record(L"VQGMerge.Init install=" + Text(installFolder) + L" work=" + Text(workFolder) +
             L" zero=" + std::to_wstring(zero) + L" signs=" + Text(signs) + L" list=" +
             Text(fileList));
      return ScriptInt(kSection, L"Init", 0);
    });
  }
  int RIVLO_OUTSIDE_CALL Release() override { return Call(L"Release", 0); }
  int RIVLO_OUTSIDE_CALL Prepare() override {
    return platform::GuardedExport(-1, [&] {
      Record(L"VQGMerge.Prepare");
      // One counter runs through both lists: with Required=a,b the files get 1 and 2, and the
      // first Available file gets 3.
      int n = 0;
      ForEachItem(ScriptText(kSection, L"Required"), L',', [&](const std::wstring& name) {
        if (callback_) callback_->OnRequiredFile(name.c_str(), ++n, 0);
      });
      ForEachItem(ScriptText(kSection, L"Available"), L'|', [&](const std::wstring& path) {
        // The name is what follows the last backslash, "C:\new\a.dll" giving "a.dll"; a path
        // without one is its own name.
        const size_t slash = path.find_last_of(L'\\');
        const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (callback_) callback_->OnAvailableFile(name.c_str(), ++n, path.c_str());
      });
      return ScriptInt(kSection, L"Prepare", 0);
    });
  }
  int RIVLO_OUTSIDE_CALL IsReady() override { return Call(L"IsReady", 0); }
  int RIVLO_OUTSIDE_CALL Commit() override { return Call(L"Commit", 0); }

 private:
  // Journals the call and answers the script's value for it.
  int Call(const wchar_t* name, int def) {
    // The name is both the journal text and the script key, so a script line such as IsReady=1
    // must spell the method as here.
    return platform::GuardedExport(-1, [&] {
      Record(std::wstring(L"VQGMerge.") + name);
      return ScriptInt(kSection, name, def);
    });
  }
  ISignMergeCallbackW* callback_ = nullptr;
};

// The single object every caller shares, with the callback of the latest Init in it.
MergeObject g_object;

}  // namespace

extern "C" int RIVLO_OUTSIDE_CALL CreateWithRemoveSignMergeObj(ISignMergeObject** object) {
  return platform::GuardedExport(-1, [&] {
    Record(L"VQGMerge.Create");
    // The call is journalled before this check, so a null argument leaves a trace too. Create=0 in
    // the script yields a null object while the return value stays 0, so a caller has to look at
    // the pointer as well.
    if (!object) return -1;
    *object = ScriptInt(kSection, L"Create", 1) ? &g_object : nullptr;
    return 0;
  });
}
