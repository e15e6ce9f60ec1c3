// The control device: who may open it, every I/O control code with good and bad buffers,
// the status and adapter records, and requests racing the engine's start and end.
#include <thread>

#include "harness.h"
#include "rules.h"

using namespace frames;

// C linkage lets this name resolve to a function compiled as C, so the record layouts seen by a C
// compiler can be compared with figures written here.
extern "C" unsigned ClientRecordSizesFromC(void);

namespace {

TEST(ClientHeader, RecordsHaveTheSameSizesInC) {
  // One term for each record that crosses the device interface: status 20, adapter 564, IP rule
  // 77, pattern rule 70, ARP entry 10 and event 73, 814 bytes in all. The odd sizes depend on
  // packed structures: if a C compiler padded the 77-byte rule to 80, the sum would come out as
  // 817.
  EXPECT_EQ(ClientRecordSizesFromC(), 20u + 564u + 77u + 70u + 10u + 73u);
}

// One request and its outcome. The lengths are in bytes, and the test allocates zero-filled
// buffers of exactly those sizes, so a row that needs a certain content can only ask for zeros, as
// the row for semaphore handle 0 does.
struct LengthCase {
  const char* name;
  ULONG code;
  ULONG in;
  ULONG out;
  NTSTATUS expected;
};

const NTSTATUS kOk = 0;
// The casts are needed because NTSTATUS is signed: these constants have the top bit set, so they
// become the negative values that a returned status is compared with.
const NTSTATUS kTooShort = (NTSTATUS)0xC0000004L;
const NTSTATUS kInvalid = (NTSTATUS)0xC000000DL;
const NTSTATUS kDenied = (NTSTATUS)0xC0000022L;
const NTSTATUS kNotSupported = (NTSTATUS)0xC00000BBL;

// The rows run in order against one engine, so what one accepts stays in force for the next ones.
// A bad length has no common answer: status gives kInvalid for no buffer but kTooShort for 19
// bytes, ARP flags give kInvalid, and the notify mask gives kNotSupported. Lists are accepted in
// whole records only, so 30 bytes are three ARP entries and 1128 bytes are two adapters. The last
// rows change one part of a control code each: the function, the method in the low two bits, or
// the device type in the high half.
const LengthCase kLengthCases[] = {
    {"status without buffer", IOCTL_NDISGATE_GET_STATUS, 0, 0, kInvalid},
    {"status into 19 bytes", IOCTL_NDISGATE_GET_STATUS, 0, 19, kTooShort},
    {"status into 20 bytes", IOCTL_NDISGATE_GET_STATUS, 0, 20, kOk},
    {"status into 64 bytes", IOCTL_NDISGATE_GET_STATUS, 0, 64, kOk},
    {"IP rule without input", IOCTL_NDISGATE_ADD_IP_RULE, 0, 0, kInvalid},
    {"IP rule of 76 bytes", IOCTL_NDISGATE_ADD_IP_RULE, 76, 0, kInvalid},
    {"IP rule of 78 bytes", IOCTL_NDISGATE_ADD_IP_RULE, 78, 0, kInvalid},
    {"IP rule of 77 bytes", IOCTL_NDISGATE_ADD_IP_RULE, 77, 0, kOk},
    {"IP rule removal without id", IOCTL_NDISGATE_REMOVE_IP_RULE, 0, 0, kInvalid},
    {"IP rule removal with 15 bytes", IOCTL_NDISGATE_REMOVE_IP_RULE, 15, 0, kInvalid},
    {"IP rule removal of an unknown id", IOCTL_NDISGATE_REMOVE_IP_RULE, 16, 0, kInvalid},
    {"IP rules cleared", IOCTL_NDISGATE_CLEAR_IP_RULES, 0, 0, kOk},
    {"event without buffer", IOCTL_NDISGATE_GET_EVENT, 0, 0, kNotSupported},
    {"event from an empty queue", IOCTL_NDISGATE_GET_EVENT, 0, 73, kNotSupported},
    {"ARP table without records", IOCTL_NDISGATE_SET_ARP_TABLE, 0, 0, kInvalid},
    {"ARP table of 9 bytes", IOCTL_NDISGATE_SET_ARP_TABLE, 9, 0, kInvalid},
    {"ARP table of 11 bytes", IOCTL_NDISGATE_SET_ARP_TABLE, 11, 0, kInvalid},
    {"ARP table of one record", IOCTL_NDISGATE_SET_ARP_TABLE, 10, 0, kOk},
    {"ARP table of three records", IOCTL_NDISGATE_SET_ARP_TABLE, 30, 0, kOk},
    {"semaphore without input", IOCTL_NDISGATE_SET_EVENT_SEMAPHORE, 0, 0, kNotSupported},
    {"semaphore of 3 bytes", IOCTL_NDISGATE_SET_EVENT_SEMAPHORE, 3, 0, kNotSupported},
    {"semaphore handle 0", IOCTL_NDISGATE_SET_EVENT_SEMAPHORE, 4, 0, kNotSupported},
    {"adapters without buffer", IOCTL_NDISGATE_GET_ADAPTERS, 0, 0, kInvalid},
    {"adapters into 563 bytes", IOCTL_NDISGATE_GET_ADAPTERS, 0, 563, kInvalid},
    {"adapters into 565 bytes", IOCTL_NDISGATE_GET_ADAPTERS, 0, 565, kInvalid},
    {"adapters into 564 bytes", IOCTL_NDISGATE_GET_ADAPTERS, 0, 564, kOk},
    {"adapters into 1128 bytes", IOCTL_NDISGATE_GET_ADAPTERS, 0, 1128, kOk},
    {"ARP flags without input", IOCTL_NDISGATE_SET_ARP_FLAGS, 0, 0, kInvalid},
    {"ARP flags of 3 bytes", IOCTL_NDISGATE_SET_ARP_FLAGS, 3, 0, kInvalid},
    {"ARP flags of 5 bytes", IOCTL_NDISGATE_SET_ARP_FLAGS, 5, 0, kInvalid},
    {"ARP flags of 4 bytes", IOCTL_NDISGATE_SET_ARP_FLAGS, 4, 0, kOk},
    {"notify mask without input", IOCTL_NDISGATE_SET_NOTIFY_MASK, 0, 0, kNotSupported},
    {"notify mask of 8 bytes", IOCTL_NDISGATE_SET_NOTIFY_MASK, 8, 0, kNotSupported},
    {"notify mask of 4 bytes", IOCTL_NDISGATE_SET_NOTIFY_MASK, 4, 0, kOk},
    {"module mask of 2 bytes", IOCTL_NDISGATE_SET_MODULE_MASK, 2, 0, kNotSupported},
    {"module mask of 4 bytes", IOCTL_NDISGATE_SET_MODULE_MASK, 4, 0, kOk},
    {"traffic allowed", IOCTL_NDISGATE_ALLOW_TRAFFIC, 0, 0, kOk},
    {"traffic blocked", IOCTL_NDISGATE_BLOCK_TRAFFIC, 0, 0, kOk},
    {"pattern rule without input", IOCTL_NDISGATE_ADD_ADV_RULE, 0, 0, kInvalid},
    {"pattern rule of 69 bytes", IOCTL_NDISGATE_ADD_ADV_RULE, 69, 0, kInvalid},
    {"pattern rule of 70 bytes", IOCTL_NDISGATE_ADD_ADV_RULE, 70, 0, kOk},
    {"pattern rule removal with 15 bytes", IOCTL_NDISGATE_REMOVE_ADV_RULE, 15, 0, kInvalid},
    {"pattern rule removal of an unknown id", IOCTL_NDISGATE_REMOVE_ADV_RULE, 16, 0, kInvalid},
    {"pattern rules cleared", IOCTL_NDISGATE_CLEAR_ADV_RULES, 0, 0, kOk},
    {"announce interval of 3 bytes", IOCTL_NDISGATE_SET_ARP_INTERVAL, 3, 0, kNotSupported},
    {"announce interval of 4 bytes", IOCTL_NDISGATE_SET_ARP_INTERVAL, 4, 0, kOk},
    {"ARP table cleared", IOCTL_NDISGATE_CLEAR_ARP_TABLE, 0, 0, kOk},
    {"ping marker of 15 bytes", IOCTL_NDISGATE_SET_PING_MARKER, 15, 0, kNotSupported},
    {"ping marker of 17 bytes", IOCTL_NDISGATE_SET_PING_MARKER, 17, 0, kNotSupported},
    {"ping marker of 16 bytes", IOCTL_NDISGATE_SET_PING_MARKER, 16, 0, kOk},
    {"an unknown function", 0x80000000, 0, 0, kNotSupported},
    {"a neighbour of GET_STATUS", 0x80000008, 4, 4, kNotSupported},
    {"GET_STATUS with another method", 0x80000005, 0, 20, kNotSupported},
    {"another device type", 0x00220004, 0, 20, kNotSupported},
};

// Adds nothing to its base. These tests use the engine and the device at once, while those built
// on DriverTest bind an adapter and open the device themselves.
class DeviceTest : public BoundTest {};

TEST_F(DeviceTest, EveryCodeChecksItsLengths) {
  for (const LengthCase& c : kLengthCases) {
    std::vector<uint8_t> in(c.in, 0), out(c.out, 0);
    // A value no refused request should leave behind: if the driver did not reset the returned
    // length on failure, 99 would still be here.
    ULONG_PTR information = 99;
    EXPECT_EQ(Ioctl(c.code, in.data(), c.in, out.data(), c.out, &information), c.expected)
        << c.name;
    // Only refusals have one common length, 0. Successful rows differ, since status returns 20
    // bytes and a setter has nothing to return, so their lengths are checked in the tests of the
    // single codes.
    if (c.expected != kOk) {
      EXPECT_EQ(information, 0u) << c.name;
    }
  }
}

TEST_F(DeviceTest, StatusReportsSwitchesAndMasks) {
  KFilterStatus s;
  ULONG_PTR n = 0;
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_GET_STATUS, nullptr, 0, &s, sizeof(s), &n), 0);
  EXPECT_EQ(n, 20u);
  // These two fields hold constants, so a record whose leading bytes were shifted or left
  // unwritten fails here before the switches are looked at.
  EXPECT_EQ(s.zero, 0);
  EXPECT_EQ(s.one, 1);
  // The state of a fresh engine: traffic flows, while the modules, ARP flags and notifications are
  // all off.
  EXPECT_EQ(s.trafficAllowed, 1u);
  EXPECT_EQ(s.moduleMask, 0u);
  EXPECT_EQ(s.arpFlags, 0u);
  EXPECT_EQ(s.notifyMask, 0u);

  // Each setting is moved away from its starting value and the masks differ from one another, so a
  // field that was swapped or never filled in cannot pass by chance.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_BLOCK_TRAFFIC), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ARP | MODULE_IP), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, 0x1F), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_NOTIFY_MASK, NOTIFY_ARP | NOTIFY_ADV), 0);
  uint8_t big[64];
  // The fill keeps bytes the driver did not write from looking like valid zeros, which matters for
  // trafficAllowed, expected to be 0 below.
  std::memset(big, 0xEE, sizeof(big));
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_GET_STATUS, nullptr, 0, big, sizeof(big), &n), 0);
  EXPECT_EQ(n, 20u) << "only the record is returned from a larger buffer";
  std::memcpy(&s, big, sizeof(s));
  EXPECT_EQ(s.trafficAllowed, 0u);
  EXPECT_EQ(s.moduleMask, MODULE_ARP | MODULE_IP);
  EXPECT_EQ(s.arpFlags, 0x1Fu);
  EXPECT_EQ(s.notifyMask, NOTIFY_ARP | NOTIFY_ADV);

  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ALLOW_TRAFFIC), 0);
  // Reuses the record that just held 0, so the 1 must come from this read.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_GET_STATUS, nullptr, 0, &s, sizeof(s)), 0);
  EXPECT_EQ(s.trafficAllowed, 1u);
}

// Zero is accepted with success but changes nothing. It is tried twice because the first try, at
// the default of 2000, could not tell keeping the value from restoring the default; after 750 has
// been set, a reset would show as 2000.
TEST_F(DeviceTest, IntervalOfZeroKeepsThePreviousOne) {
  EXPECT_EQ(Engine()->ArpFilter->AnnounceInterval(), 2000u);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_INTERVAL, 0), 0);
  EXPECT_EQ(Engine()->ArpFilter->AnnounceInterval(), 2000u);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_INTERVAL, 750), 0);
  EXPECT_EQ(Engine()->ArpFilter->AnnounceInterval(), 750u);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_INTERVAL, 0), 0);
  EXPECT_EQ(Engine()->ArpFilter->AnnounceInterval(), 750u);
}

TEST_F(DeviceTest, RuleCodesReachTheirFilters) {
  KIpRule ip = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &ip, sizeof(ip)), 0);
  EXPECT_EQ(Engine()->IpFilter->RuleCount(KIpFilter::ListIndex(IPRULE_CLASS_TCP, true)), 1u);
  // Removal takes the 16-byte id alone, not the whole rule, so a client has to keep only the id to
  // withdraw a rule later.
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_IP_RULE, ip.id, 16), 0);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_IP_RULE, ip.id, 16), kInvalid) << "removed already";
  // An id is free again after its removal. The rule is put back so that the clear request has
  // something to remove, and every list is then checked.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &ip, sizeof(ip)), 0);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
  for (ULONG i = 0; i < KIpFilter::LIST_COUNT; ++i) EXPECT_EQ(Engine()->IpFilter->RuleCount(i), 0u);

  rules::AdvRule adv(2, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  adv.Value(ADVCOND_EQ8, 0, 0x42);
  // The length comes from the builder's byte array rather than from a sizeof, because the request
  // carries the record exactly as the builder laid it out.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, adv.bytes().data(), (ULONG)adv.bytes().size()), 0);
  // A rule for both directions is held in two lists, so one request raises both counts.
  EXPECT_EQ(Engine()->AdvFilter->RuleCount(0), 1u);
  EXPECT_EQ(Engine()->AdvFilter->RuleCount(1), 1u);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_ADV_RULE, adv.head()->id, 16), 0);
  EXPECT_EQ(Engine()->AdvFilter->RuleCount(0), 0u);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, adv.bytes().data(), (ULONG)adv.bytes().size()), 0);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_ADV_RULES), 0);
  EXPECT_EQ(Engine()->AdvFilter->RuleCount(1), 0u);

  KArpEntry table[2] = {rules::ArpEntry(MacOf({2, 2, 2, 2, 2, 2}), Net(Ip(10, 0, 0, 1))),
                        rules::ArpEntry(MacOf({3, 3, 3, 3, 3, 3}), Net(Ip(10, 0, 0, 2)))};
  // sizeof(table) is 20, two records of 10 bytes. The entry count is derived from that length, as
  // the request carries no count of its own.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_SET_ARP_TABLE, table, sizeof(table)), 0);
  EXPECT_EQ(Engine()->ArpFilter->EntryCount(), 2u);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_ARP_TABLE), 0);
  EXPECT_EQ(Engine()->ArpFilter->EntryCount(), 0u);
}

// ---- security -------------------------------------------------------------------------------

TEST_F(DeviceTest, OnlySystemAndAdministratorsMayOpenIt) {
  EXPECT_EQ(shim::DeviceCreate(admin_), 0);
  EXPECT_EQ(shim::DeviceCreate(system_), 0);
  // A token holding nothing but the Local System SID is enough, so the group in the token decides
  // and not some other property of the prepared ones.
  EXPECT_EQ(shim::DeviceCreate(shim::MakeToken({L"S-1-5-18"})), 0);
  EXPECT_EQ(shim::DeviceCreate(user_), kDenied);
  // Asking for the smallest useful right does not help: the device grants an ordinary user no
  // reduced, read-only access.
  EXPECT_EQ(shim::DeviceCreate(user_, FILE_READ_DATA), kDenied);
  EXPECT_EQ(shim::DeviceCreate(shim::MakeToken({L"S-1-1-0", L"S-1-5-11"})), kDenied)
      << "Everyone, Authenticated Users";
  EXPECT_EQ(shim::DeviceCreate(shim::MakeToken({L"S-1-5-32-544"}), GENERIC_ALL), 0);
  // The same token was refused above. With KernelMode as the requestor mode the access check does
  // not apply, so the token no longer matters.
  EXPECT_EQ(shim::DeviceCreate(user_, GENERIC_READ, KernelMode), 0)
      << "kernel-mode callers are trusted";
}

TEST_F(DeviceTest, RequestsForAnotherDeviceAreRefused) {
  // The request goes straight to the driver's dispatch routine with a foreign device object. Code
  // and buffer are valid, so the device pointer alone can be the reason for the refusal.
  DEVICE_OBJECT other{};
  uint8_t out[20];
  shim::IoResult r =
      shim::SendIrp(shim::DeviceDispatchRoutine(IRP_MJ_DEVICE_CONTROL), &other,
                    IRP_MJ_DEVICE_CONTROL, IOCTL_NDISGATE_GET_STATUS, nullptr, 0, out, sizeof(out));
  EXPECT_EQ(r.status, kDenied);
}

TEST_F(DeviceTest, RegisteredWithItsNames) {
  EXPECT_TRUE(shim::DeviceRegistered());
  EXPECT_EQ(shim::DeviceName(), L"\\Device\\NdisGate");
  // The Global part puts the link into the system-wide namespace instead of that of one session,
  // so clients in every session can open it.
  EXPECT_EQ(shim::DeviceLink(), L"\\DosDevices\\Global\\NdisGate");
  EXPECT_EQ(shim::DeviceCleanup(), 0);
  EXPECT_EQ(shim::DeviceClose(), 0);
}

TEST_F(DeviceTest, RequestAfterUnloadIsRefused) {
  // Both pointers are fetched while the device is still registered, since they are used after the
  // unload to replay a request that arrives late.
  PDRIVER_DISPATCH dispatch = shim::DeviceDispatchRoutine(IRP_MJ_DEVICE_CONTROL);
  PDEVICE_OBJECT device = shim::DeviceObject();
  Unload();
  EXPECT_FALSE(shim::DeviceRegistered());
  uint8_t out[20];
  shim::IoResult r = shim::SendIrp(dispatch, device, IRP_MJ_DEVICE_CONTROL,
                                   IOCTL_NDISGATE_GET_STATUS, nullptr, 0, out, sizeof(out));
  EXPECT_EQ(r.status, kDenied);
}

// Unload waits for a control request that already holds the engine.
TEST_F(DeviceTest, UnloadWaitsForARequestInFlight) {
  // Manual-reset events that start unsignalled: once set they stay set, so it does not matter
  // which thread reaches its wait first.
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The hook runs inside the driver, at the moment it references the client's semaphore, and parks
  // the request there while the engine is in use. The five-second limit lets a broken run end
  // instead of hanging.
  shim::SetObjectReferenceHook([&] {
    SetEvent(started);
    WaitForSingleObject(release, 5000);
  });
  HANDLE semaphore = shim::CreateUserSemaphore(0, 100);
  // The control code takes a 4-byte handle. Cutting it loses nothing, because Windows handles
  // carry only 32 significant bits, on 64-bit systems too.
  uint32_t value = (uint32_t)(ULONG_PTR)semaphore;
  // Starts as a failure, so the 0 expected at the end must have come from the driver.
  NTSTATUS requestStatus = -1;
  std::thread request(
      [&] { requestStatus = Ioctl(IOCTL_NDISGATE_SET_EVENT_SEMAPHORE, &value, 4); });
  // From here on the request is known to be inside the driver. Unloading earlier could win the
  // race, and the request would then be refused instead of waited for.
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  shim::SetObjectReferenceHook(nullptr);

  UnbindAll();
  bool unloaded = false;
  std::thread unload([&] {
    shim::ndis().UnloadDriver();
    unloaded = true;
  });
  // Gives the unload thread time to finish if nothing held it back; it must still be waiting when
  // this returns.
  Sleep(60);
  EXPECT_FALSE(unloaded) << "the engine was torn down under a request";
  // The order matters: the request has to finish before the unload can, so joining the threads
  // before this event is set would only run into the hook's timeout.
  SetEvent(release);
  request.join();
  unload.join();
  // The driver was unloaded through the shim and not through the fixture's Unload, so the flag is
  // cleared by hand.
  loaded_ = false;
  EXPECT_TRUE(unloaded);
  // The request ran to its normal end although the unload had already begun; waiting for it does
  // not mean cancelling it.
  EXPECT_EQ(requestStatus, 0);
  EXPECT_EQ(shim::ObjectReferences(semaphore), 1) << "the queue's reference went with the engine";
  shim::CloseUserHandle(semaphore);
  CloseHandle(started);
  CloseHandle(release);
}

// ---- adapter records ---------------------------------------------------------------------------

class AdaptersTest : public DriverTest {
 protected:
  // Asks for up to room records and trims the result to what the driver returned: with room for
  // five and three adapters, 2820 bytes are offered, 1692 come back and three records remain. The
  // status check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value.
  std::vector<KAdapterInfo> Read(ULONG room, ULONG_PTR* information = nullptr) {
    std::vector<KAdapterInfo> out(room);
    ULONG_PTR n = 0;
    EXPECT_EQ(
        Ioctl(IOCTL_NDISGATE_GET_ADAPTERS, nullptr, 0, out.data(), room * sizeof(KAdapterInfo), &n),
        0);
    if (information) *information = n;
    out.resize(n / sizeof(KAdapterInfo));
    return out;
  }
  // Reads up to the first null character, so it relies on the driver terminating the name inside
  // its 512-byte field.
  static std::wstring Name(const KAdapterInfo& info) {
    return std::wstring((const wchar_t*)info.deviceName);
  }
};

TEST_F(AdaptersTest, NewestFirstAndOnlyAsManyAsFit) {
  AddBound(L"{00000000-0000-0000-0000-00000000000A}");
  AddBound(L"{00000000-0000-0000-0000-00000000000B}");
  AddBound(L"{00000000-0000-0000-0000-00000000000C}");
  // Follows the first binding because the engine and its device are created by it; before that
  // there is nothing to open.
  OpenDevice();
  ULONG_PTR n = 0;
  // Too little room for all adapters is not an error: the newest one is returned and the others
  // are left out without notice.
  auto one = Read(1, &n);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(n, 564u);
  EXPECT_EQ(Name(one[0]), L"\\DEVICE\\{00000000-0000-0000-0000-00000000000C}");
  auto all = Read(5, &n);
  EXPECT_EQ(n, 3u * 564);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Name(all[1]), L"\\DEVICE\\{00000000-0000-0000-0000-00000000000B}");
  EXPECT_EQ(Name(all[2]), L"\\DEVICE\\{00000000-0000-0000-0000-00000000000A}");
}

TEST_F(AdaptersTest, RecordCarriesAddressesMediaAndCounters) {
  const std::wstring guid = L"{A1B2C3D4-0000-1111-2222-333344445555}";
  // The settings are in place before the adapter is bound, and DHCP is off so that the fixed
  // address and gateway values apply.
  shim::RegSetDword(kInterfacesKey + guid, L"EnableDHCP", 0);
  shim::RegSetMultiString(kInterfacesKey + guid, L"IPAddress", {L"192.168.1.10"});
  shim::RegSetMultiString(kInterfacesKey + guid, L"DefaultGateway", {L"192.168.1.1"});
  // Added and bound in separate steps, because medium and link state have to be set before the
  // driver queries them during the binding.
  shim::LowerAdapter* lower = shim::ndis().AddAdapter(guid);
  lower->physicalMedium = NdisPhysicalMediumWirelessLan;
  // In NDIS 1 means disconnected and 0 connected, the reverse of the record's connected field,
  // which is therefore expected to be 0.
  lower->connectStatus = 1;
  ASSERT_EQ(shim::ndis().Bind(lower), 0);
  bound_.push_back(lower);
  OpenDevice();
  std::vector<KAdapterInfo> records;
  // The addresses may appear some time after the binding has returned, so the record is polled for
  // up to 400 times 5 ms, about two seconds.
  for (int i = 0; i < 400; ++i) {
    records = Read(1);
    if (!records.empty() && records[0].localIp1) break;
    Sleep(5);
  }
  ASSERT_EQ(records.size(), 1u);
  KAdapterInfo r = records[0];
  EXPECT_EQ(Name(r), L"\\DEVICE\\" + guid);
  EXPECT_EQ(r.localIp1, Net(Ip(192, 168, 1, 10)));
  EXPECT_EQ(r.localIp2, 0u);
  EXPECT_EQ(r.gatewayIp, Net(Ip(192, 168, 1, 1)));
  EXPECT_EQ(0, std::memcmp(r.ownMac, lower->mac, 6));
  // No gateway hardware address is known yet, and the field has to be zero rather than hold
  // leftovers.
  EXPECT_EQ(0, std::memcmp(r.gatewayMac, "\0\0\0\0\0\0", 6));
  EXPECT_EQ(r.connected, 0u) << "the adapter said it is disconnected";
  EXPECT_EQ(r.medium, (uint32_t)NdisMedium802_3);
  EXPECT_EQ(r.physicalMedium, (uint32_t)NdisPhysicalMediumWirelessLan);
  // Everything behind the name must be zero, so no stale memory reaches the client. The name has
  // 46 characters of two bytes, which makes 92 the first offset checked.
  for (size_t i = Name(r).size() * 2; i < 512; ++i)
    ASSERT_EQ(((const uint8_t*)r.deviceName)[i], 0) << i;

  Bytes frame = UdpFrame({}, {});
  // Three frames out and one in, so swapped counters would be noticed.
  for (int i = 0; i < 3; ++i) Judge(lower, frame, DIRECTION_SEND);
  Judge(lower, frame, DIRECTION_RECEIVE);
  r = Read(1)[0];
  EXPECT_EQ(r.bytesSent, 3u * frame.size());
  EXPECT_EQ(r.bytesReceived, frame.size());

  // The link state follows the adapter's indication without a new binding.
  lower->IndicateStatus(NDIS_STATUS_MEDIA_CONNECT);
  EXPECT_EQ(Read(1)[0].connected, 1u);
}

TEST_F(AdaptersTest, LongDeviceNameIsCutAndTerminated) {
  // With its prefix the name has 210 characters, or 420 bytes. That would fit the 512-byte field,
  // yet the record keeps only 129 characters, 258 bytes, and zeroes from there on.
  std::wstring guid = L"{" + std::wstring(200, L'7') + L"}";
  AddBound(guid);
  OpenDevice();
  auto r = Read(1);
  ASSERT_EQ(r.size(), 1u);
  const uint8_t* name = (const uint8_t*)r[0].deviceName;
  std::wstring full = L"\\DEVICE\\" + guid;
  EXPECT_EQ(0, std::memcmp(name, full.c_str(), 258));
  for (size_t i = 258; i < 512; ++i) ASSERT_EQ(name[i], 0) << i;
}

// An IRP that reaches the device while the engine is still starting is refused.
TEST_F(DriverTest, RequestDuringEngineStartIsRefused) {
  // Both start as success, so the test also fails if the hook never runs.
  NTSTATUS during = 0, create = 0;
  // Called once the device exists but before the engine is ready. In that window both a control
  // request and an open by an administrator have to be refused.
  shim::SetDeviceRegisteredHook([&] {
    uint8_t out[20];
    shim::IoResult r = shim::SendIrp(shim::DeviceDispatchRoutine(IRP_MJ_DEVICE_CONTROL),
                                     shim::DeviceObject(), IRP_MJ_DEVICE_CONTROL,
                                     IOCTL_NDISGATE_GET_STATUS, nullptr, 0, out, sizeof(out));
    during = r.status;
    create = shim::DeviceCreate(admin_);
  });
  // As the first binding this starts the engine, and with it the hook. That is why the test is
  // built on DriverTest, where no adapter is bound beforehand.
  AddBound(L"{12121212-3434-5656-7878-909090909090}");
  shim::SetDeviceRegisteredHook(nullptr);
  EXPECT_EQ(during, kDenied);
  EXPECT_EQ(create, kDenied);
  OpenDevice();
  KFilterStatus s;
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_GET_STATUS, nullptr, 0, &s, sizeof(s)), 0);
}

}  // namespace
