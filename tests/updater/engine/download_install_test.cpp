// A download that fails or lies never reaches the installed file. The file download
// worker's steps on the engine's calls: fetch into the server file, copy it over the
// item's local file only after a successful transfer, verify that copy's CRC, install
// what is verified. A transfer cut mid-file and a server that claims more bytes than it
// sends leave the previous verified copy and the installed file as they were; a file
// that does not match the index's CRC is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "checksums.h"
#include "core_fixture.h"
#include "run_state.h"
#include "http_fixture.h"
#include "http_layer.h"
#include "install.h"
#include "update_data.h"
#include "update_item.h"

using namespace http_test;
using core_test::Decimal;
using core_test::ReadBytes;
using core_test::TempFolder;
using core_test::WriteBytes;

TEST(DownloadThenInstall, OnlyAVerifiedTransferReachesTheInstalledFile) {
  ASSERT_NE(ServerPort(), 0);
  const size_t size = 100000;
  const std::string served = PatternBytes(size, 6);
  const struct {
    const char* what;
    std::string extra;
    bool crcMatches;
    bool installs;
    bool copyReplaced;
  } cases[] = {
      {"cut mid-file", "&close=30000", true, false, false},
      {"claims more than it sends", "&length=200000", true, false, false},
      {"a CRC that does not match", "", false, false, true},
      {"a good transfer", "", true, true, true},
  };
  for (const auto& c : cases) {
    TempFolder dl(L"dli"), inst(L"dlinst");
    testsupport::ResetRunState(dl.path(), inst.path());
    g_UpdateData.dwTypeMask = kTypeProgram;
    UpdateItem* item = NewUpdateItem();
    SetItemText(item->FN, L"app.dll");
    SetItemText(item->LP, inst.path().c_str());
    SetItemText(item->C, Decimal(c.crcMatches ? core_test::Crc(served) : 12345u).c_str());
    item->serverFile = dl / L"app.dll.z";
    item->localFile = dl / L"app.dll";
    item->typeMask = kTypeProgram;
    item->outdated = 1;
    item->next = g_UpdateItemList.head;
    g_UpdateItemList.head = item;
    WriteBytes(item->localFile, "previous verified copy");
    WriteBytes(inst / L"app.dll", "installed");

    EasyHandle handle = NewHandle();
    const int rc = DownloadUrlToFile(handle.get(), FileUrl("app", size, 6, c.extra).c_str(),
                                     item->serverFile.c_str(), nullptr, nullptr);
    if (rc == 0) CopyFileW(item->serverFile.c_str(), item->localFile.c_str(), FALSE);
    item->state = rc == 0 && CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str())
                      ? kItemDone
                      : kItemFailed;
    ReplaceUpdatedFiles(&g_UpdateItemList);

    EXPECT_EQ(rc == 0, c.copyReplaced) << c.what;
    EXPECT_EQ(ReadBytes(inst / L"app.dll"), c.installs ? served : "installed") << c.what;
    EXPECT_EQ(ReadBytes(item->localFile), c.copyReplaced ? served : "previous verified copy")
        << c.what;
    ResetUpdateItemList(&g_UpdateItemList);
  }
}
