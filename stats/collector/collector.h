// The collector's inner parts: the collecting instance, its registry, the data-text
// parser and the user-information columns.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "statc_api.h"
#include "statc_store.h"

class KCollect final : public IStatcCollect {
 public:
  explicit KCollect(int tableNo) : tableNo_(tableNo) {}
  ~KCollect();
  KCollect(const KCollect&) = delete;
  KCollect& operator=(const KCollect&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  int STDMETHODCALLTYPE Begin(int append) override;
  int STDMETHODCALLTYPE SetData(const wchar_t* data) override;
  int STDMETHODCALLTYPE Commit() override;
  int STDMETHODCALLTYPE GetValue(const wchar_t* name, wchar_t* buffer, int* size,
                                 int* count) override;
  int STDMETHODCALLTYPE SetValue(const wchar_t* name, const wchar_t* value) override;

  int tableNo() const { return tableNo_; }
  const std::wstring& pendingColumns() const { return pendingColumns_; }
  const std::wstring& pendingValues() const { return pendingValues_; }
  bool hasStore() const { return store_ != nullptr; }
  void setKey(const std::wstring& key) { key_ = key; }

 private:
  // The bodies of the interface's methods; the methods run them through the export
  // guard, since the interface is handed to callers outside the library.
  int DoBegin(int append);
  int DoSetData(const wchar_t* data);
  int DoCommit();
  int DoGetValue(const wchar_t* name, wchar_t* buffer, int* size, int* count);
  int DoSetValue(const wchar_t* name, const wchar_t* value);
  void DropStore();

  int tableNo_;
  int append_ = 0;
  std::wstring pendingColumns_;
  std::wstring pendingValues_;
  KCollectSettings* settings_ = nullptr;
  std::unique_ptr<KOperDB> store_;
  std::map<std::wstring, std::wstring> pairs_;
  LONG refCount_ = 0;
  std::wstring key_;  // the registry key it was made for
};

// Parses "name=value,..." into pairs (names trimmed and lower-cased, type shifted by
// the statcad offset) and builds the column list and the literal list from the whole
// map. False (map untouched) on an empty name or an unknown statcad flag.
bool ParseCollectData(const std::wstring& text, std::map<std::wstring, std::wstring>* pairs,
                      std::wstring* columns, std::wstring* values);

// Registry keys: "%d" and "%d%s".
std::wstring CollectKey(int tableNo, const wchar_t* id);
IStatcCollect* GetInstanceByKey(int tableNo, const std::wstring& key);
void ReleaseInstanceByKey(const std::wstring& key);
// Forgets the instance registered under key when it is this one.
void UnregisterInstance(const std::wstring& key, KCollect* instance);
size_t RegisteredInstanceCount();
void CommitAndForgetInstances();

// The collection time: local now as seconds since 1970 UTC, in decimal.
std::wstring CollectTimeText();

// --- user-information columns ---------------------------------------------------------

// The supplier of UUID, Passp and LeftTime (another component of the suite).
struct IUserInfoProvider {
  virtual void GetUserTexts(std::wstring* uuid, std::wstring* passp, std::wstring* leftTime) = 0;
};
// Null restores the default, which gives three empty texts.
void SetUserInfoProvider(IUserInfoProvider* provider);

extern const wchar_t kUserInfoColumns[];  // "UUID,PID,VerType,Passp,LeftTime,Status"

int GetUserInfoFields(KOperDB* db, std::wstring* columns, std::wstring* values);
int RefreshUserInfoRow(KOperDB* db);
int WriteUserInfoRow(KOperDB* db, const std::wstring& uuid, const std::wstring& pid,
                     const std::wstring& verType, const std::wstring& passp,
                     const std::wstring& leftTime, const std::wstring& status);
int ReadUserPid(std::wstring* pid);
int ReadVersionType(std::wstring* verType);
unsigned long StatcCrc32(const void* data, size_t n);

// Reader of the user data file User.DAT (values obfuscated with a key shared with the
// file's writer; the key comes from statc.dat and is never logged).
class KUserDataFile {
 public:
  KUserDataFile();
  int ReadInt(const char* name, const std::string& key, int* value);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int keyLength_ = 42;
};
