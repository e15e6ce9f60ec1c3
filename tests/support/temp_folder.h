// Temporary folders of the tests: a fresh folder that removes itself with everything
// in it, tree removal, and folder creation level by level.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Removes the folder and everything below it, read-only files included; links below it
// are removed without following them. A trailing separator is allowed; a missing
// folder is fine.
void RemoveTree(const std::wstring& folder);
// Creates every folder level of `folder` ('/' read as '\').
void MakeFolders(const std::wstring& folder);

// A new empty folder under the temporary folder, named by `tag`, the process and a
// counter, with a trailing '\'. The destructor removes it with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const wchar_t* tag = L"test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& relative) const { return path_ + relative; }

  // Writes a file below the folder, making the folders on its way.
  bool Write(const std::wstring& relative, const std::string& bytes) const;
  bool Write(const std::wstring& relative, const std::vector<unsigned char>& bytes) const;
  bool Exists(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

}  // namespace testsupport
