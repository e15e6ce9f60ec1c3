// The sender's inner parts: the row encoder and payload codec, the HTTP request and
// the upload run.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "statc_api.h"
#include "statc_store.h"

// --- row encoding and payload codec -------------------------------------------------------

// The payload is zlib + base64 with a 16-byte frame: a transport form the server
// decodes, not a protection of the row.
struct IStatcDataEncoder {
  virtual HRESULT GetVersion(int* version) = 0;
  virtual HRESULT AddItem(int nameLength, const wchar_t* name, int valueLength,
                          const wchar_t* value) = 0;
  virtual HRESULT Encode(unsigned* size, unsigned char* out) = 0;
  virtual void Release() = 0;

 protected:
  ~IStatcDataEncoder() = default;
};

struct IStatcDataEncrypt {
  virtual int GetVersion() = 0;
  virtual int Encode(unsigned length, const unsigned char* text, int* size, unsigned char* out) = 0;
  virtual unsigned GetEncodedBound(unsigned length) = 0;
  virtual int GetDecodedBound(int length) = 0;
  virtual int Decode(int length, const unsigned char* payload, int* size, unsigned char* out) = 0;
  virtual void Release() = 0;

 protected:
  ~IStatcDataEncrypt() = default;
};

class CStatcDataEncoder final : public IStatcDataEncoder {
 public:
  HRESULT GetVersion(int* version) override;
  HRESULT AddItem(int nameLength, const wchar_t* name, int valueLength,
                  const wchar_t* value) override;
  HRESULT Encode(unsigned* size, unsigned char* out) override;
  void Release() override { delete this; }

  // The joined, percent-encoded text that Encode compresses (empty on failure).
  bool JoinedText(std::string* text) const;

 private:
  std::map<std::wstring, std::wstring> items_;
};

class CStatcDataEncrypt final : public IStatcDataEncrypt {
 public:
  int GetVersion() override { return 1; }
  int Encode(unsigned length, const unsigned char* text, int* size, unsigned char* out) override;
  unsigned GetEncodedBound(unsigned length) override;
  int GetDecodedBound(int length) override { return 2 * length; }
  int Decode(int length, const unsigned char* payload, int* size, unsigned char* out) override;
  void Release() override { delete this; }
};

HRESULT CreateStatcDataEncoder(IStatcDataEncoder** out);
IStatcDataEncrypt* CreateStatcDataEncrypt();

// --- HTTP request ----------------------------------------------------------------------------

namespace statc_seams {
struct HttpTiming {
  long timeoutMs = 60000;
  long connectTimeoutMs = 30000;
};
HttpTiming& Http();
// Replaces InternetCheckConnectionW for the connection test; null restores it.
void SetConnectionCheck(BOOL (*check)(const wchar_t* url));
}  // namespace statc_seams

// 0 on HTTP 200; a positive libcurl code, or 1000 + the HTTP status of another answer;
// -1 when the request cannot be set up (no payload, URL over 1023 characters ...).
int HttpGet(const char* url, const char* prefix, const char* payload);
// The request URL as sent: url?prefix+payload, each "#" written as "%23".
std::string BuildRequestUrl(const char* url, const char* prefix, const char* payload);
std::wstring GetSendTime();
// ANSI bytes of the text with every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string PlainQueryEncode(const std::wstring& text);

// --- upload run --------------------------------------------------------------------------------

class KSendTask {
 public:
  KSendTask() = default;
  ~KSendTask() { Close(); }
  KSendTask(const KSendTask&) = delete;
  KSendTask& operator=(const KSendTask&) = delete;

  int Open();
  int Close();
  int TestConnection(int* reachable);
  int RecordConnectFailure();
  int RecordFirstFailure();
  bool LimitReached(const std::wstring& count, const std::wstring& firstTime);
  int PurgeTable(int tableNo);
  int PurgeProductTables();
  int PrepareTodayPlan();
  int LoadPlan(int rows, int cols);
  int DrawPlan();
  int ApplySwitchesAndPurge();
  int IsPlanned(const std::wstring& name, int* planned);
  int SendAllTables();
  int SendTable(int tableNo, const std::wstring& name, int rows, int cols);
  int CountFailures();
  int CountFailure(int code);
  int SendErrorReport();
  int SendOneTable(int tableNo, int deleteRows);
  int SendTablePlain(int tableNo, const std::wstring& name, int rows, int cols, int deleteRows);

  int EncodeAndSend(IStatcDataEncoder* encoder, int tableNo, int rowNo, const std::wstring& url);
  // *httpResult gets HttpGet's result (-1 when no request was made).
  int SendPlainRow(const std::string& text, int tableNo, int rowNo, const std::wstring& url,
                   int deleteRows, int* httpResult);
  int SendRequest(const char* payload, int tableNo, int rowNo, const std::wstring& url,
                  int deleteRows, int plain, int* httpResult);

  const std::map<std::wstring, int>& plan() const { return plan_; }
  const std::vector<int>& failureCodes() const { return failureCodes_; }
  KOperDB* store() { return store_.get(); }

 private:
  int GetTableSwitch(int tableNo);
  int GetTableProbability(int tableNo, int* probability);
  int GetTableSendMode(int tableNo, int* sendMode);
  int GetTableNameByNo(int tableNo, std::wstring* name);
  int GetTableNoByName(const std::wstring& name, int* tableNo);
  std::wstring Today();

  std::map<std::wstring, int> plan_;
  std::vector<KResultPair> errorPairs_;
  std::vector<int> failureCodes_;
  std::unique_ptr<KOperDB> store_;
  KCollectSettings* settings_ = nullptr;
  int firstProductIndex_ = 0;
};
