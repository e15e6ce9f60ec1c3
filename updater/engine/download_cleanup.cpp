/*
 * Removes what finished updates leave below a program folder, on the caller's thread or on one of
 * its own. The thread form packs its arguments into a heap job, waits the requested delay and then
 * makes the same call as the direct form. That call deletes two fixed files, obtains the pending
 * replacement sources, brings them to full-path form and only then walks the tree. The list has to
 * be ready before the walk, because a matching file is deleted as soon as it is met.
 */
#include "download_cleanup.h"

#include <cwchar>
#include <memory>

#include "files.h"
#include "scoped_handle.h"

namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Both sides of the pending-source comparison pass through here, so differences in relative parts
// or slashes do not hide a match.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buf, nullptr);
  // 0 means failure, and MAX_PATH or more is the size the buffer would have needed; either way buf
  // holds no usable path and the input is returned unchanged.
  if (n == 0 || n >= MAX_PATH) return path;
  std::wstring s(buf, n);
  for (wchar_t& c : s)
    if (c == L'/') c = L'\\';
  return s;
}

bool IsPendingSource(const std::wstring& path, const std::vector<std::wstring>& sources) {
  if (sources.empty()) return false;
  const std::wstring full = FullPath(path);
  for (const auto& s : sources)
    if (SameText(full, s)) return true;
  return false;
}

// The folder must end in a backslash, since names are appended to it directly.
void WalkFolder(const std::wstring& folder, const std::vector<std::wstring>& keep, bool* listed) {
  WIN32_FIND_DATAW fd;
  platform::ScopedFindHandle h(FindFirstFileW((folder + L"*.*").c_str(), &fd));
  if (!h) return;
  if (listed) *listed = true;
  do {
    const wchar_t* name = fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Following these two entries would recurse into the same folder or its parent without end.
      if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
      // The null flag keeps the result about the root alone: a subfolder that cannot be listed is
      // skipped.
      WalkFolder(folder + name + L"\\", keep, nullptr);
    } else if (IsVdFile(name)) {
      std::wstring path = folder + name;
      // A pending reboot replacement still has to move this file into place.
      if (!IsPendingSource(path, keep)) DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(h.get(), &fd));
}

// Holds copies, so the caller's folder text may go away at once; whatever the callback in the
// options refers to must live until the thread has called it.
struct CleanupJob {
  std::wstring folder;
  CleanupOptions options;
};

DWORD WINAPI CleanupThreadProc(void* param) {
  std::unique_ptr<CleanupJob> job(static_cast<CleanupJob*>(param));
  if (job->options.startDelayMs) Sleep(job->options.startDelayMs);
  return CleanUpdateFolder(job->folder.c_str(), job->options) ? 1 : 0;
}

}  // namespace

bool IsVdFile(const wchar_t* name) {
  if (!name) return false;
  const wchar_t* dot = std::wcsrchr(name, L'.');
  if (!dot) return false;
  const wchar_t* ext = dot + 1;
  size_t n = std::wcslen(ext);
  // A shorter extension would put the tail before its start. For "a.ex_vd" the extension has 5
  // characters and the tail is "_vd", a match; "a.vd" stops here.
  if (n < 3) return false;
  const wchar_t* tail = ext + n - 3;
  return tail[0] == L'_' && (tail[1] == L'V' || tail[1] == L'v') &&
         (tail[2] == L'D' || tail[2] == L'd');
}

std::vector<std::wstring> ParsePendingRenameSources(const wchar_t* data, size_t chars) {
  std::vector<std::wstring> strings;
  if (!data) return strings;
  size_t i = 0;
  while (i < chars) {
    size_t start = i;
    while (i < chars && data[i]) ++i;
    // Empty strings are kept, because an empty destination (delete at reboot) still fills its
    // place in the pair. Dropping it would shift later pairs and turn destinations into sources.
    strings.emplace_back(data + start, i - start);
    ++i;  // past the NUL
  }
  std::vector<std::wstring> sources;
  for (size_t k = 0; k < strings.size(); k += 2) {
    std::wstring s = strings[k];
    if (s.compare(0, 4, L"\\??\\") == 0) s.erase(0, 4);
    // The list's closing NUL can yield an empty string at an even index, which is no source.
    if (!s.empty()) sources.push_back(s);
  }
  return sources;
}

std::optional<std::vector<std::wstring>> ReadPendingRenameSources() {
  platform::ScopedRegKey key;
  LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                         0, KEY_READ, key.receive());
  const HKEY k = key.get();
  if (r == ERROR_FILE_NOT_FOUND) return std::vector<std::wstring>();
  if (r != ERROR_SUCCESS) return std::nullopt;
  // Stays nullopt unless a branch below succeeds, so a wrong type or a failed read is not taken
  // for an empty list.
  std::optional<std::vector<std::wstring>> sources;
  DWORD type = 0, size = 0;
  r = RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size);
  if (r == ERROR_FILE_NOT_FOUND) {
    sources = std::vector<std::wstring>();
  } else if (r == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    // The two extra zeroed characters leave room beyond the reported size. If the value outgrows
    // even that before the second query, the query fails and the result is nullopt.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 2, 0);
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(buf.data()), &got) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ)
      sources = ParsePendingRenameSources(buf.data(), got / sizeof(wchar_t));
  }
  return sources;
}

bool CleanUpdateFolder(const wchar_t* folder) {
  return CleanUpdateFolder(folder, CleanupOptions());
}

bool CleanUpdateFolder(const wchar_t* folder, const CleanupOptions& options) {
  if (!folder || !*folder) return false;
  std::wstring root(folder);
  AddTrailingBackslash(root);

  // Leftovers of a finished self-update, in the Internet run's download folder.
  const std::wstring download = root + L"VUpdate\\";
  for (const wchar_t* name : {L"Update.inf", L"RivloSelf.DAT"}) {
    std::wstring path = download + name;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(path.c_str());
  }

  // Without the pending list a _VD file may be the source of a replacement still to
  // come; deleting it would cancel that replacement, so the leftovers wait.
  std::optional<std::vector<std::wstring>> keep =
      options.pendingRenameSources ? options.pendingRenameSources() : ReadPendingRenameSources();
  // No walk takes place here, so the root's existence stands in for the listing result.
  if (!keep) return GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
  for (auto& s : *keep) s = FullPath(s);
  bool listed = false;
  WalkFolder(root, *keep, &listed);
  return listed;
}

HANDLE StartUpdateFolderCleanup(const wchar_t* folder, const CleanupOptions& options) {
  if (!folder) return nullptr;
  auto job = std::make_unique<CleanupJob>(CleanupJob{folder, options});
  // The job is still owned here, so it is freed if the thread cannot be created.
  HANDLE h = CreateThread(nullptr, 0, CleanupThreadProc, job.get(), 0, nullptr);
  if (h) job.release();  // the thread owns it now
  return h;
}
