/*
 * ndisgate control interface: the I/O control codes of \Device\NdisGate and the
 * records exchanged through them. Included by the driver and by user-mode clients
 * (C or C++); it depends only on <stdint.h>.
 *
 * All records are packed and little-endian. Addresses in KAdapterInfo, KArpEntry and
 * ARP events are IPv4 in network byte order (as in frames); addresses in KIpRule and
 * in IP-rule events are in host byte order. Ports are in host byte order.
 */
#ifndef NDISGATE_CLIENT_H
#define NDISGATE_CLIENT_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define NDISGATE_STATIC_ASSERT(e, m) static_assert(e, m)
#else
#define NDISGATE_STATIC_ASSERT(e, m) _Static_assert(e, m)
#endif

/* Device names. The client opens \\.\NdisGate. */
#define NDISGATE_DEVICE_NAME L"\\Device\\NdisGate"
#define NDISGATE_LINK_NAME L"\\DosDevices\\Global\\NdisGate"
#define NDISGATE_USER_PATH L"\\\\.\\NdisGate"

/* Device type 0x8000, METHOD_BUFFERED, FILE_ANY_ACCESS: code = 0x80000000 | function << 2. */
#define NDISGATE_DEVICE_TYPE 0x8000u
#define NDISGATE_CTL_CODE(fn) ((uint32_t)((NDISGATE_DEVICE_TYPE << 16) | ((fn) << 2)))

#define IOCTL_NDISGATE_GET_STATUS 0x80000004u     /* out KFilterStatus */
#define IOCTL_NDISGATE_ADD_IP_RULE 0x80000048u    /* in  KIpRule (77 bytes) */
#define IOCTL_NDISGATE_REMOVE_IP_RULE 0x8000004Cu /* in  16-byte rule id */
#define IOCTL_NDISGATE_CLEAR_IP_RULES 0x80000050u
#define IOCTL_NDISGATE_GET_EVENT 0x8000005Cu           /* out KFilterEvent (73 bytes) */
#define IOCTL_NDISGATE_SET_ARP_TABLE 0x80000084u       /* in  n x KArpEntry */
#define IOCTL_NDISGATE_SET_EVENT_SEMAPHORE 0x80000088u /* in  u32 semaphore handle */
#define IOCTL_NDISGATE_GET_ADAPTERS 0x80000200u        /* out n x KAdapterInfo */
#define IOCTL_NDISGATE_SET_ARP_FLAGS 0x8000020Cu       /* in  u32 */
#define IOCTL_NDISGATE_SET_NOTIFY_MASK 0x80000210u     /* in  u32 */
#define IOCTL_NDISGATE_SET_MODULE_MASK 0x80000214u     /* in  u32 */
#define IOCTL_NDISGATE_ALLOW_TRAFFIC 0x80000218u
#define IOCTL_NDISGATE_BLOCK_TRAFFIC 0x8000021Cu
#define IOCTL_NDISGATE_ADD_ADV_RULE 0x80000220u    /* in  KAdvIpRule + conditions */
#define IOCTL_NDISGATE_REMOVE_ADV_RULE 0x80000224u /* in  16-byte rule id */
#define IOCTL_NDISGATE_CLEAR_ADV_RULES 0x80000240u
#define IOCTL_NDISGATE_SET_ARP_INTERVAL 0x80000244u /* in  u32 milliseconds */
#define IOCTL_NDISGATE_CLEAR_ARP_TABLE 0x80000248u
#define IOCTL_NDISGATE_SET_PING_MARKER 0x8000024Cu /* in  16 bytes */

NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_GET_STATUS == NDISGATE_CTL_CODE(0x001), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_ADD_IP_RULE == NDISGATE_CTL_CODE(0x012), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_REMOVE_IP_RULE == NDISGATE_CTL_CODE(0x013), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_CLEAR_IP_RULES == NDISGATE_CTL_CODE(0x014), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_GET_EVENT == NDISGATE_CTL_CODE(0x017), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_ARP_TABLE == NDISGATE_CTL_CODE(0x021), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_EVENT_SEMAPHORE == NDISGATE_CTL_CODE(0x022), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_GET_ADAPTERS == NDISGATE_CTL_CODE(0x080), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_ARP_FLAGS == NDISGATE_CTL_CODE(0x083), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_NOTIFY_MASK == NDISGATE_CTL_CODE(0x084), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_MODULE_MASK == NDISGATE_CTL_CODE(0x085), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_ALLOW_TRAFFIC == NDISGATE_CTL_CODE(0x086), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_BLOCK_TRAFFIC == NDISGATE_CTL_CODE(0x087), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_ADD_ADV_RULE == NDISGATE_CTL_CODE(0x088), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_REMOVE_ADV_RULE == NDISGATE_CTL_CODE(0x089), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_CLEAR_ADV_RULES == NDISGATE_CTL_CODE(0x090), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_ARP_INTERVAL == NDISGATE_CTL_CODE(0x091), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_CLEAR_ARP_TABLE == NDISGATE_CTL_CODE(0x092), "code");
NDISGATE_STATIC_ASSERT(IOCTL_NDISGATE_SET_PING_MARKER == NDISGATE_CTL_CODE(0x093), "code");

/* Module mask (IOCTL_NDISGATE_SET_MODULE_MASK, registry value Enable). */
#define MODULE_ARP 0x100u /* the ARP guard judges ARP frames */
#define MODULE_IP 0x200u  /* the IP rule filter judges IPv4 frames */
#define MODULE_ADV 0x800u /* the payload-pattern filter judges TCP/UDP frames */

/* Notify mask (IOCTL_NDISGATE_SET_NOTIFY_MASK). */
#define NOTIFY_ARP 0x40u  /* ARP blocks are queued as events */
#define NOTIFY_IP 0x80u   /* IP-rule reports are queued as events */
#define NOTIFY_ADV 0x100u /* payload-pattern blocks are queued as events */

/* ARP check flags (IOCTL_NDISGATE_SET_ARP_FLAGS). */
#define ARP_CHECK_OUTGOING 0x1u /* sender, gateway target, table target */
#define ARP_CHECK_INCOMING 0x2u /* incoming against the gateway and the table */
#define ARP_CHECK_CONFLICT 0x4u /* incoming claims of our addresses */
#define ARP_CHECK_STRICT 0x8u   /* addresses missing from the table are blocked */
#define ARP_ANNOUNCE 0x10u      /* announce the local addresses to the gateway */

/* Reasons of ARP events (KFilterEvent.reason); 9 is a payload-pattern block, 0 an IP-rule hit. */
#define ARP_REASON_OUT_SENDER 1u
#define ARP_REASON_OUT_GATEWAY 2u
#define ARP_REASON_OUT_TABLE 3u
#define ARP_REASON_OUT_NOT_IN_TABLE 4u
#define ARP_REASON_IN_CONFLICT 5u
#define ARP_REASON_IN_GATEWAY 6u
#define ARP_REASON_IN_TABLE 7u
#define ARP_REASON_IN_NOT_IN_TABLE 8u
#define ADV_REASON_PATTERN 9u

/* Rule classes and directions. */
#define IPRULE_CLASS_TCP 0u
#define IPRULE_CLASS_UDP 1u
#define IPRULE_CLASS_ICMP 2u
#define IPRULE_CLASS_ANY 3u /* addresses only */
#define IPRULE_CLASS_IGMP 4u

#define NDISGATE_DIR_OUT 1u
#define NDISGATE_DIR_IN 2u
#define NDISGATE_DIR_BOTH 3u

#define IPRULE_ACTION_DROP 0x4u /* any other bit of the low byte reports the hit */

#define IPRULE_MODE_ANY 0u
#define IPRULE_MODE_EQUAL 1u
#define IPRULE_MODE_RANGE 2u

#define IPRULE_TCPFLAGS_CHECK 0x80u

#define ADVRULE_PROTO_TCP 0u
#define ADVRULE_PROTO_UDP 1u

#define ADVCOND_EQ8 0u
#define ADVCOND_EQ16 1u
#define ADVCOND_EQ32 2u
#define ADVCOND_EQ64 3u
#define ADVCOND_RANGE8 4u
#define ADVCOND_RANGE16 5u
#define ADVCOND_RANGE32 6u
#define ADVCOND_RANGE64 7u
#define ADVCOND_BYTES 12u

#define KFILTER_EVENT_SIZE 73u
#define KADAPTER_INFO_SIZE 564u
#define KIP_RULE_SIZE 77u
#define KADV_RULE_HEAD_SIZE 70u
#define KARP_ENTRY_SIZE 10u
#define KFILTER_STATUS_SIZE 20u
#define NDISGATE_MAX_EVENTS 1024u

#pragma pack(push, 1)

/* Output of IOCTL_NDISGATE_GET_STATUS. */
typedef struct KFilterStatus {
  uint16_t zero; /* always 0 */
  uint16_t one;  /* always 1 */
  uint32_t trafficAllowed;
  uint32_t moduleMask;
  uint32_t arpFlags;
  uint32_t notifyMask;
} KFilterStatus;

/* One record of IOCTL_NDISGATE_GET_ADAPTERS. */
typedef struct KAdapterInfo {
  uint16_t deviceName[256]; /* UTF-16, zero-terminated, rest zero */
  uint32_t localIp1;
  uint32_t localIp2;
  uint8_t ownMac[6];
  uint32_t gatewayIp;
  uint8_t gatewayMac[6];   /* zero = unknown */
  uint32_t connected;      /* 1 when the last media status was "connected" */
  uint32_t medium;         /* NDIS_MEDIUM of the lower adapter */
  uint32_t physicalMedium; /* NDIS_PHYSICAL_MEDIUM */
  uint64_t bytesReceived;
  uint64_t bytesSent;
} KAdapterInfo;

/* Address condition of an IP rule. */
typedef struct KIpAddrCond {
  uint32_t mode; /* IPRULE_MODE_* */
  uint32_t low;
  uint32_t high;
} KIpAddrCond;

/* Port condition of an IP rule. For ICMP rules the local one carries type and code. */
typedef struct KIpPortCond {
  union {
    uint32_t mode;
    struct {
      uint8_t icmpType; /* 0xFF = any */
      uint8_t icmpCode; /* 0xFF = any */
      uint8_t unused[2];
    } icmp;
  } u;
  uint16_t low;
  uint16_t high;
} KIpPortCond;

/* IOCTL_NDISGATE_ADD_IP_RULE. */
typedef struct KIpRule {
  uint8_t id[16];
  uint8_t reserved[8];
  uint32_t ruleClass; /* IPRULE_CLASS_* */
  uint32_t direction; /* NDISGATE_DIR_* */
  uint32_t action;    /* IPRULE_ACTION_DROP and report bits */
  KIpAddrCond localAddr;
  KIpAddrCond remoteAddr;
  KIpPortCond localPort;
  KIpPortCond remotePort;
  uint8_t tcpFlags; /* IPRULE_TCPFLAGS_CHECK | six flag bits */
} KIpRule;

/* Head of IOCTL_NDISGATE_ADD_ADV_RULE; `conditionCount` conditions follow at offset 70. */
typedef struct KAdvIpRule {
  uint16_t reserved0;
  uint16_t conditionCount;
  uint32_t protocol; /* ADVRULE_PROTO_* */
  uint8_t id[16];
  uint8_t reserved1[32];
  uint16_t minPayload;
  uint16_t srcPort;   /* 0 = any */
  uint16_t dstPort;   /* 0 = any */
  uint32_t direction; /* NDISGATE_DIR_* */
  uint8_t reserved2[4];
} KAdvIpRule;

/* One condition; the next one starts `size` bytes further on. */
typedef struct KAdvIpCondition {
  uint32_t type; /* ADVCOND_* */
  uint8_t reserved;
  uint16_t offset; /* from the start of the payload */
  uint16_t size;   /* of this condition in bytes */
  union {
    uint64_t value; /* types 0-3 (1, 2, 4 or 8 bytes used) */
    struct {
      uint64_t low, high;
    } range; /* types 4-7 */
    struct {
      uint32_t length;
      uint8_t bytes[1];
    } string; /* type 12: n bytes at +13 */
  } v;
} KAdvIpCondition;

/* IOCTL_NDISGATE_SET_ARP_TABLE: one record per host. */
typedef struct KArpEntry {
  uint8_t mac[6];
  uint32_t ip; /* network byte order */
} KArpEntry;

/* IOCTL_NDISGATE_GET_EVENT. Every byte not set is zero. */
typedef struct KFilterEvent {
  uint8_t id[16]; /* rule id, or the ARP guard's id */
  uint32_t reserved;
  uint8_t ruleClass;  /* IP-rule hits */
  uint32_t localIp;   /* IP-rule hits, host order */
  uint32_t remoteIp;  /* IP-rule hits, host order */
  uint32_t direction; /* 1 out, 2 in (IP-rule hits and ARP blocks) */
  uint32_t action;    /* IP-rule hits: the rule's action; ARP blocks: 1 */
  uint32_t reason;    /* 0 IP rule, 1-8 ARP, 9 payload pattern */
  union {
    struct {
      uint16_t localPort;
      uint16_t remotePort;
      uint8_t tcpFlags;
    } ip;
    struct {
      uint8_t type;
      uint8_t code;
    } icmp;
    struct {
      uint8_t dstMac[6]; /* Ethernet destination */
      uint8_t zero[6];
      uint8_t senderMac[6]; /* frame bytes 22-41 from here on */
      uint32_t senderIp;
      uint8_t targetMac[6];
      uint32_t targetIp;
    } arp;
    uint8_t raw[32];
  } detail;
} KFilterEvent;

#pragma pack(pop)

/* The ARP guard's event id {E2AAD0A2-264E-4720-94AF-B67C0FF9445D} in GUID byte order. */
#define NDISGATE_ARP_EVENT_ID \
  { 0xA2, 0xD0, 0xAA, 0xE2, 0x4E, 0x26, 0x20, 0x47, 0x94, 0xAF, 0xB6, 0x7C, 0x0F, 0xF9, 0x44, 0x5D }

NDISGATE_STATIC_ASSERT(sizeof(KFilterStatus) == 20, "KFilterStatus");
NDISGATE_STATIC_ASSERT(offsetof(KFilterStatus, trafficAllowed) == 4, "KFilterStatus");
NDISGATE_STATIC_ASSERT(offsetof(KFilterStatus, moduleMask) == 8, "KFilterStatus");
NDISGATE_STATIC_ASSERT(offsetof(KFilterStatus, arpFlags) == 12, "KFilterStatus");
NDISGATE_STATIC_ASSERT(offsetof(KFilterStatus, notifyMask) == 16, "KFilterStatus");

NDISGATE_STATIC_ASSERT(sizeof(KAdapterInfo) == 564, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, localIp1) == 512, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, localIp2) == 516, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, ownMac) == 520, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, gatewayIp) == 526, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, gatewayMac) == 530, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, connected) == 536, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, medium) == 540, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, physicalMedium) == 544, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, bytesReceived) == 548, "KAdapterInfo");
NDISGATE_STATIC_ASSERT(offsetof(KAdapterInfo, bytesSent) == 556, "KAdapterInfo");

NDISGATE_STATIC_ASSERT(sizeof(KIpRule) == 77, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, ruleClass) == 24, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, direction) == 28, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, action) == 32, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, localAddr) == 36, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, remoteAddr) == 48, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, localPort) == 60, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, remotePort) == 68, "KIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KIpRule, tcpFlags) == 76, "KIpRule");
NDISGATE_STATIC_ASSERT(sizeof(KIpPortCond) == 8 && offsetof(KIpPortCond, low) == 4, "KIpPortCond");

NDISGATE_STATIC_ASSERT(sizeof(KAdvIpRule) == 70, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, conditionCount) == 2, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, protocol) == 4, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, id) == 8, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, minPayload) == 56, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, srcPort) == 58, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, dstPort) == 60, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpRule, direction) == 62, "KAdvIpRule");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpCondition, offset) == 5, "KAdvIpCondition");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpCondition, size) == 7, "KAdvIpCondition");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpCondition, v) == 9, "KAdvIpCondition");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpCondition, v.range.high) == 17, "KAdvIpCondition");
NDISGATE_STATIC_ASSERT(offsetof(KAdvIpCondition, v.string.bytes) == 13, "KAdvIpCondition");

NDISGATE_STATIC_ASSERT(sizeof(KArpEntry) == 10, "KArpEntry");
NDISGATE_STATIC_ASSERT(offsetof(KArpEntry, ip) == 6, "KArpEntry");

NDISGATE_STATIC_ASSERT(sizeof(KFilterEvent) == 73, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, ruleClass) == 20, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, localIp) == 21, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, remoteIp) == 25, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, direction) == 29, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, action) == 33, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, reason) == 37, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.ip.localPort) == 41, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.ip.remotePort) == 43, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.ip.tcpFlags) == 45, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.icmp.code) == 42, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.arp.dstMac) == 41, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.arp.senderMac) == 53, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.arp.senderIp) == 59, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.arp.targetMac) == 63, "KFilterEvent");
NDISGATE_STATIC_ASSERT(offsetof(KFilterEvent, detail.arp.targetIp) == 69, "KFilterEvent");

#endif /* NDISGATE_CLIENT_H */
