// The keys of one profile (INI) section, read key by key with the profile functions or
// all at once with one GetPrivateProfileSectionW call and answered from memory with the
// same rules: keys compared without case, the first of equal keys wins, a key without
// '=' or without the key at all gives the default, one pair of enclosing quotes goes,
// and a value too long for the caller's buffer is cut where GetPrivateProfileStringW
// cuts it. Integers read as GetPrivateProfileIntW reads them. A section with a key
// beyond ASCII is answered by the profile functions key by key.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class ProfileKeys {
 public:
  virtual ~ProfileKeys() = default;
  // GetPrivateProfileStringW's text into a buffer of `chars` characters.
  virtual void Text(const wchar_t* key, const wchar_t* def, wchar_t* out, size_t chars) const = 0;
  // GetPrivateProfileIntW's value.
  virtual int Int(const wchar_t* key, int def) const = 0;

  template <size_t N>
  void Text(const wchar_t* key, const wchar_t* def, wchar_t (&out)[N]) const {
    Text(key, def, out, N);
  }
};

// Each look-up is a profile call of its own.
class PerKeyProfile : public ProfileKeys {
 public:
  PerKeyProfile(const wchar_t* section, const wchar_t* path) : section_(section), path_(path) {}
  void Text(const wchar_t* key, const wchar_t* def, wchar_t* out, size_t chars) const override;
  int Int(const wchar_t* key, int def) const override;
  using ProfileKeys::Text;

 private:
  const wchar_t* section_;
  const wchar_t* path_;
};

// The whole section read once.
class ProfileSection : public ProfileKeys {
 public:
  // False when the section has no line (or the file cannot be read): every key then
  // gives its default, as the per-key calls would.
  bool Read(const wchar_t* section, const wchar_t* path);
  void Text(const wchar_t* key, const wchar_t* def, wchar_t* out, size_t chars) const override;
  int Int(const wchar_t* key, int def) const override;
  using ProfileKeys::Text;

 private:
  struct Entry {
    std::wstring key;
    std::wstring value;
    bool hasValue;
  };
  const Entry* Find(const wchar_t* key) const;
  // The look-ups the profile functions answer themselves.
  bool AskPlatform(const wchar_t* key) const;

  std::vector<Entry> entries_;
  bool platformKeys_ = false;
  const wchar_t* section_ = nullptr;
  const wchar_t* path_ = nullptr;
};
