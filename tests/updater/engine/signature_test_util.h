// Small builders of the signature tests: indexvqg.txt, packed indexes, package
// sections, and the names of an item chain.
#pragma once
#include <windows.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "update_item.h"

namespace signature_test {

inline void WriteIndexVqg(const std::wstring& folder, const std::wstring& p0) {
  core_test::WriteIniUtf16(folder + L"indexvqg.txt", L"[info]\r\np0=" + p0 + L"\r\n");
}

// The text as UTF-16LE with its byte-order mark, zlib-packed.
inline bool PackIndex(const std::wstring& path, const std::wstring& text) {
  std::string raw("\xFF\xFE", 2);
  raw.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  uLongf room = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(room, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &room,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    return false;
  packed.resize(room);
  return core_test::WriteBytes(path, packed);
}

// A package section compared by CRC (CV 3) with C = `crc`.
inline std::wstring PackageSection(const std::wstring& section, const std::wstring& fn,
                                   const std::wstring& extra, uint32_t crc = 1,
                                   const std::wstring& sfn = L"") {
  return L"[" + section + L"]\r\nFN=" + fn + L"\r\nFS=10\r\nSFS=20\r\nCV=3\r\nC=" +
         core_test::Decimal(crc) + L"\r\nSFN=" + (sfn.empty() ? fn + L".z" : sfn) + L"\r\n" + extra;
}

inline std::vector<std::wstring> Names(const UpdateItem* head) {
  std::vector<std::wstring> names;
  for (; head; head = head->next) names.push_back(head->FN);
  return names;
}

inline uint32_t Crc(const std::string& bytes) {
  return core_test::Crc(bytes);
}

}  // namespace signature_test
