// The kernel and NDIS calls that ndisgate makes, supplied in user mode by the test shim.
// The driver's sources include this file in place of the DDK's headers; the behaviour
// behind each call is written from what the driver expects of it, and every call checks
// the rules a kernel would enforce (IRQL, pool tags, balanced frees, semaphore limits) and
// reports a breach as a bug check the tests see (see shim_control.h).
#pragma once

#include <windows.h>
#include <stddef.h>

// Present whenever this header replaces the DDK's, so a source file can test for it where the two
// builds must differ.
#define NDISGATE_SHIM_BUILD 1

// ---------------------------------------------------------------------------------------
// Basic kernel types
// ---------------------------------------------------------------------------------------
typedef LONG NTSTATUS;
typedef NTSTATUS* PNTSTATUS;
// Tests the sign bit. STATUS_TIMEOUT and STATUS_PENDING therefore count as success, while the
// warning STATUS_BUFFER_OVERFLOW (0x80000005) counts as failure.
#define NT_SUCCESS(s) (((NTSTATUS)(s)) >= 0)

typedef UCHAR KIRQL, *PKIRQL;
typedef CCHAR KPROCESSOR_MODE;
#define KernelMode ((KPROCESSOR_MODE)0)
#define UserMode ((KPROCESSOR_MODE)1)
// The order of these numbers matters: code compares levels. Waiting and touching pageable memory
// need a level below DISPATCH_LEVEL, and holding a spin lock raises the processor to
// DISPATCH_LEVEL.
#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2

typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

// Both lengths are in bytes, not characters, and the text need not end in a null. Three characters
// have Length 6.
typedef struct _UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

#undef STATUS_TIMEOUT
#undef STATUS_PENDING
#undef STATUS_INVALID_PARAMETER
#undef STATUS_ACCESS_VIOLATION
#undef STATUS_INVALID_HANDLE
// The names undefined above come from windows.h as unsigned values. Defined again as signed
// NTSTATUS, they compare cleanly with what the calls return, and the error codes are negative, as
// NT_SUCCESS expects.
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
// A wait that ran out returns this, and NT_SUCCESS accepts it. Callers of the wait functions have
// to compare with it directly.
#define STATUS_TIMEOUT ((NTSTATUS)0x00000102L)
#define STATUS_PENDING ((NTSTATUS)0x00000103L)
#define STATUS_BUFFER_OVERFLOW ((NTSTATUS)0x80000005L)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_OBJECT_TYPE_MISMATCH ((NTSTATUS)0xC0000024L)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034L)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009AL)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)
#define STATUS_SEMAPHORE_LIMIT_EXCEEDED ((NTSTATUS)0xC0000047L)

// ---------------------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------------------
inline void InitializeListHead(PLIST_ENTRY head) {
  head->Flink = head->Blink = head;
}
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) {
  return head->Flink == head;
}
// Reads the old last entry before changing any link. On an empty list that entry is the head
// itself, so the same four writes set both of the head's links to the new entry.
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  PLIST_ENTRY last = head->Blink;
  entry->Flink = head;
  entry->Blink = last;
  last->Flink = entry;
  head->Blink = entry;
}
// The mirror image of InsertTailList: the new entry goes between the head and the old first one.
// Used with RemoveHeadList this gives last in, first out; InsertTailList gives first in, first
// out.
inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  PLIST_ENTRY first = head->Flink;
  entry->Flink = first;
  entry->Blink = head;
  first->Blink = entry;
  head->Flink = entry;
}
// Returns TRUE when the list is now empty. With A alone, both neighbours are the head, so they are
// equal; with A and B, removing A leaves B and the head, which differ. The removed entry keeps its
// old links, so removing it a second time would damage the list.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
  PLIST_ENTRY next = entry->Flink, prev = entry->Blink;
  prev->Flink = next;
  next->Blink = prev;
  return next == prev;
}
// On an empty list this returns the head itself, not null. Check IsListEmpty first, or the head
// will be treated as an entry.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}

// ---------------------------------------------------------------------------------------
// Pool memory and lookaside lists
// ---------------------------------------------------------------------------------------
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1 } POOL_TYPE;

// Returns null when there is no memory, so every caller needs a failure path. The tag goes with
// the block and has to be given again to ExFreePoolWithTag.
PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
VOID NTAPI ExFreePoolWithTag(PVOID p, ULONG tag);
VOID NTAPI ExFreePool(PVOID p);

typedef PVOID(NTAPI* PALLOCATE_FUNCTION)(POOL_TYPE type, SIZE_T size, ULONG tag);
typedef VOID(NTAPI* PFREE_FUNCTION)(PVOID buffer);
// Has no chain of free entries like the kernel's own structure; it holds one size and one tag that
// serve every entry of the list.
typedef struct _NPAGED_LOOKASIDE_LIST {
  SIZE_T Size;
  ULONG Tag;
  volatile LONG Outstanding;
  LONG Initialized;
} NPAGED_LOOKASIDE_LIST, *PNPAGED_LOOKASIDE_LIST;
// Must run before the first allocation from the list. Null for the allocate and free functions
// selects the default pool routines. Entries go back to the list they came from, and all of them
// before the list is deleted.
VOID NTAPI ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PALLOCATE_FUNCTION allocate,
                                           PFREE_FUNCTION free, ULONG flags, SIZE_T size, ULONG tag,
                                           USHORT depth);
PVOID NTAPI ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list);
VOID NTAPI ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PVOID entry);
VOID NTAPI ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list);

// ---------------------------------------------------------------------------------------
// IRQL, spin locks, dispatcher objects, threads
// ---------------------------------------------------------------------------------------
KIRQL NTAPI KeGetCurrentIrql(VOID);
VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK lock);
// Raises to DISPATCH_LEVEL and stores the former level in oldIrql, which the matching release must
// get back. Nested locks are released in reverse order; otherwise the level drops while a lock is
// still held.
VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);
// The answer stays true only while the thread cannot move, which means at DISPATCH_LEVEL.
ULONG NTAPI KeGetCurrentProcessorNumber(VOID);

struct _OBJECT_TYPE;
typedef struct _OBJECT_TYPE* POBJECT_TYPE;
// Pointers to type pointers, as the kernel exports them: callers pass *ExSemaphoreObjectType. The
// type itself is left incomplete, because it is only ever handled by address.
extern POBJECT_TYPE* ExSemaphoreObjectType;
extern POBJECT_TYPE* ExEventObjectType;
extern POBJECT_TYPE* PsThreadType;

// Every waitable object starts with this header; objects reached through handles are
// reference-counted by it.
typedef struct _DISPATCHER_HEADER {
  LONG Type;
  // For a semaphore this is the current count; for an event, nonzero means signaled.
  volatile LONG SignalState;
  volatile LONG RefCount;
  POBJECT_TYPE ObjectType;
} DISPATCHER_HEADER;

// A notification event stays signaled and lets every waiter through until it is reset. A
// synchronization event lets one waiter through and resets itself.
typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _KWAIT_REASON { Executive = 0 } KWAIT_REASON;

typedef struct _KEVENT {
  // Must remain the first member, here and in KSEMAPHORE. KeWaitForSingleObject receives a bare
  // PVOID and can find the header only at offset zero.
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KSEMAPHORE {
  DISPATCHER_HEADER Header;
  // The highest count allowed. With a count of 3 and a limit of 4, a release of 2 breaks the rule
  // and leaves the count alone.
  LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

#define IO_NO_INCREMENT 0

VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the former state. Passing TRUE for wait promises that a wait call follows at once, so
// FALSE is the usual value.
LONG NTAPI KeSetEvent(PRKEVENT event, LONG increment, BOOLEAN wait);
LONG NTAPI KeResetEvent(PRKEVENT event);
VOID NTAPI KeClearEvent(PRKEVENT event);
VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
// A snapshot only: another thread can change the count before the caller acts on it, so checking
// and then releasing needs a lock around both.
LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE semaphore);
LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, LONG increment, LONG adjustment,
                              BOOLEAN wait);
// A null timeout waits without end, and zero only tests. Negative values are relative, in units of
// 100 nanoseconds, so 50 ms is -500000; positive ones are absolute times. At DISPATCH_LEVEL only
// the zero timeout is allowed.
NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                     BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable,
                                      PLARGE_INTEGER interval);

// Holds pointers, not copies. The name and any security descriptor must stay valid until the call
// that takes this structure has returned.
typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_KERNEL_HANDLE 0x00000200L
// Uses p six times, so it must be an expression without side effects. The do and while (0) make
// the macro one statement, which keeps it correct under an if without braces.
#define InitializeObjectAttributes(p, n, a, r, s) \
  do {                                            \
    (p)->Length = sizeof(OBJECT_ATTRIBUTES);      \
    (p)->RootDirectory = (r);                     \
    (p)->Attributes = (a);                        \
    (p)->ObjectName = (n);                        \
    (p)->SecurityDescriptor = (s);                \
    (p)->SecurityQualityOfService = NULL;         \
  } while (0)

typedef VOID(NTAPI* PKSTART_ROUTINE)(PVOID context);
// The handle only names the thread. To wait for its end, turn the handle into an object with
// ObReferenceObjectByHandle, close the handle, wait on the object and then drop the reference.
NTSTATUS NTAPI PsCreateSystemThread(PHANDLE handle, ULONG access, POBJECT_ATTRIBUTES attributes,
                                    HANDLE process, PVOID clientId, PKSTART_ROUTINE routine,
                                    PVOID context);
// Ends the calling thread, so a thread routine calls it for itself, as its last step.
NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS status);
// Takes a reference that keeps the object alive after the handle is closed. Each success must be
// balanced by one ObDereferenceObject.
NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                         KPROCESSOR_MODE mode, PVOID* object, PVOID information);
LONG_PTR NTAPI ObfDereferenceObject(PVOID object);
#define ObDereferenceObject(o) ObfDereferenceObject(o)
NTSTATUS NTAPI ZwClose(HANDLE handle);

// ---------------------------------------------------------------------------------------
// Registry and strings
// ---------------------------------------------------------------------------------------
typedef enum _KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation,
  KeyValueFullInformation,
  KeyValuePartialInformation
} KEY_VALUE_INFORMATION_CLASS;
// Has variable length: Data is just the first byte of DataLength bytes. They begin at offset 12,
// so a 4-byte value needs a buffer of 16.
typedef struct _KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
} KEY_VALUE_PARTIAL_INFORMATION, *PKEY_VALUE_PARTIAL_INFORMATION;
NTSTATUS NTAPI ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
// When the buffer is too small the call fails and resultLength tells the size needed. Type and
// DataLength should be checked before Data is used, since a registry value can have any type.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS kind,
                               PVOID info, ULONG length, PULONG resultLength);

// Copies nothing: the string points at text, which must outlive it. For a three-letter text Length
// is 6 and MaximumLength 8, counting the terminator.
VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING s, PCWSTR text);
// Appends within MaximumLength and never grows the buffer. If the text does not fit, the result is
// STATUS_BUFFER_TOO_SMALL and the string stays as it was.
NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING s, PCWSTR text);
NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING s, PCUNICODE_STRING more);

// ---------------------------------------------------------------------------------------
// I/O requests, the control device and security
// ---------------------------------------------------------------------------------------
typedef struct _DRIVER_OBJECT {
  // There is no dispatch table here as in the kernel's structure; the driver hands its dispatch
  // routines to NdisMRegisterDevice as an array.
  PVOID DriverExtension;
} DRIVER_OBJECT, *PDRIVER_OBJECT;

typedef struct _DEVICE_OBJECT {
  UNICODE_STRING Name;
  // Belongs to the shim and does not exist in the kernel's structure, so driver code cannot use it
  // and still build with the DDK.
  PVOID Shim;
} DEVICE_OBJECT, *PDEVICE_OBJECT;

typedef struct _IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  // For a buffered device control request this is the number of bytes copied back to the caller.
  // It must not exceed the output length, and it should be zero when nothing is returned.
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

typedef struct _SECURITY_SUBJECT_CONTEXT {
  PVOID ClientToken;
  LONG ImpersonationLevel;
  PVOID PrimaryToken;
  PVOID ProcessAuditId;
} SECURITY_SUBJECT_CONTEXT, *PSECURITY_SUBJECT_CONTEXT;

typedef struct _ACCESS_STATE {
  ACCESS_MASK RemainingDesiredAccess;
  ACCESS_MASK PreviouslyGrantedAccess;
  ACCESS_MASK OriginalDesiredAccess;
  // Held by value, so the lock, check and unlock calls below all get the address of this same
  // member.
  SECURITY_SUBJECT_CONTEXT SubjectSecurityContext;
} ACCESS_STATE, *PACCESS_STATE;

typedef struct _IO_SECURITY_CONTEXT {
  PVOID SecurityQos;
  PACCESS_STATE AccessState;
  ACCESS_MASK DesiredAccess;
  ULONG FullCreateOptions;
} IO_SECURITY_CONTEXT, *PIO_SECURITY_CONTEXT;

typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  // Only the member that fits MajorFunction is valid: Create for IRP_MJ_CREATE, DeviceIoControl
  // for IRP_MJ_DEVICE_CONTROL. The two overlap, so reading the wrong one yields unrelated values.
  union {
    struct {
      PIO_SECURITY_CONTEXT SecurityContext;
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
      ULONG EaLength;
    } Create;
    // A buffered request has one SystemBuffer for both input and output. Each length has to be
    // checked on its own, and input needed later must be copied out before output is written over
    // it.
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PVOID FileObject;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

typedef struct _IRP {
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  union {
    PVOID SystemBuffer;
  } AssociatedIrp;
  PIO_STACK_LOCATION Stack;
  // A shim field without a counterpart in the kernel's IRP. The rule for drivers is that each
  // request is completed exactly once.
  volatile LONG Completions;
} IRP, *PIRP;

typedef NTSTATUS(NTAPI* PDRIVER_DISPATCH)(PDEVICE_OBJECT device, PIRP irp);
typedef VOID(NTAPI* PDRIVER_UNLOAD)(PDRIVER_OBJECT driver);

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
// Cleanup arrives when the last handle to the file object is closed, and close when the last
// reference is gone, so cleanup comes first.
#define IRP_MJ_CLEANUP 0x12
// The highest code, not the number of codes. A dispatch array indexed by major function needs 0x1b
// + 1 = 28 entries.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
  return irp->Stack;
}
// Gives the request back to its issuer. Status and Information must be set before the call, and
// the IRP must not be touched after it, so a dispatch routine keeps its status in a local variable
// to return.
VOID NTAPI IofCompleteRequest(PIRP irp, CCHAR boost);
#define IoCompleteRequest(irp, boost) IofCompleteRequest((irp), (boost))
PGENERIC_MAPPING NTAPI IoGetFileObjectGenericMapping(VOID);

// Keeps the tokens from changing during a check. Lock, call SeAccessCheck with subjectLocked set
// to TRUE, then unlock on every path.
VOID NTAPI SeLockSubjectContext(PSECURITY_SUBJECT_CONTEXT context);
VOID NTAPI SeUnlockSubjectContext(PSECURITY_SUBJECT_CONTEXT context);
// The BOOLEAN result is the decision, and accessStatus holds the code to return on refusal.
// Generic rights in desired have to be mapped to specific ones beforehand.
BOOLEAN NTAPI SeAccessCheck(PSECURITY_DESCRIPTOR descriptor, PSECURITY_SUBJECT_CONTEXT subject,
                            BOOLEAN subjectLocked, ACCESS_MASK desired,
                            ACCESS_MASK previouslyGranted, PPRIVILEGE_SET* privileges,
                            PGENERIC_MAPPING mapping, KPROCESSOR_MODE mode, PACCESS_MASK granted,
                            PNTSTATUS accessStatus);
ULONG NTAPI RtlLengthSid(PSID sid);
// The length must have room for the entries as well. One allow entry takes 8 bytes plus the SID,
// so with the 8-byte ACL header and a 12-byte SID the list needs 28 bytes.
NTSTATUS NTAPI RtlCreateAcl(PACL acl, ULONG length, ULONG revision);
NTSTATUS NTAPI RtlAddAccessAllowedAce(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid);
NTSTATUS NTAPI RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision);
// Stores the pointer and does not copy the list, so the ACL must live as long as the descriptor.
// With present set, a null dacl grants everyone access, while an empty list grants it to no one.
NTSTATUS NTAPI RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present,
                                            PACL dacl, BOOLEAN defaulted);

// ---------------------------------------------------------------------------------------
// NDIS: types and constants
// ---------------------------------------------------------------------------------------
typedef int NDIS_STATUS, *PNDIS_STATUS;
typedef PVOID NDIS_HANDLE, *PNDIS_HANDLE;
typedef ULONG NDIS_OID, *PNDIS_OID;
typedef UNICODE_STRING NDIS_STRING, *PNDIS_STRING;
typedef ULONG NDIS_ERROR_CODE;
typedef int NDIS_INTERFACE_TYPE;

// The general codes have the same values as their NTSTATUS namesakes, for example 0x103 for
// pending and 0xC000009A for lack of resources.
#define NDIS_STATUS_SUCCESS ((NDIS_STATUS)0x00000000L)
// The call is not finished: its completion handler will bring the result, and until then packets,
// requests and buffers handed over must stay valid.
#define NDIS_STATUS_PENDING ((NDIS_STATUS)0x00000103L)
#define NDIS_STATUS_MEDIA_CONNECT ((NDIS_STATUS)0x4001000BL)
#define NDIS_STATUS_MEDIA_DISCONNECT ((NDIS_STATUS)0x4001000CL)
#define NDIS_STATUS_FAILURE ((NDIS_STATUS)0xC0000001L)
#define NDIS_STATUS_RESOURCES ((NDIS_STATUS)0xC000009AL)
#define NDIS_STATUS_NOT_SUPPORTED ((NDIS_STATUS)0xC00000BBL)
#define NDIS_STATUS_ADAPTER_NOT_FOUND ((NDIS_STATUS)0xC0010006L)
#define NDIS_STATUS_INVALID_LENGTH ((NDIS_STATUS)0xC0010014L)
#define NDIS_STATUS_UNSUPPORTED_MEDIA ((NDIS_STATUS)0xC0010019L)

// The values come from position, starting with 0 for NdisMedium802_3. A new member in the middle
// would renumber all those after it.
typedef enum _NDIS_MEDIUM {
  NdisMedium802_3,
  NdisMedium802_5,
  NdisMediumFddi,
  NdisMediumWan,
  NdisMediumLocalTalk,
  NdisMediumDix,
  NdisMediumArcnetRaw,
  NdisMediumArcnet878_2,
  NdisMediumAtm,
  NdisMediumWirelessWan,
  NdisMediumIrda
} NDIS_MEDIUM,
    *PNDIS_MEDIUM;

typedef enum _NDIS_PHYSICAL_MEDIUM {
  NdisPhysicalMediumUnspecified,
  NdisPhysicalMediumWirelessLan,
  NdisPhysicalMediumCableModem,
  NdisPhysicalMediumPhoneLine,
  NdisPhysicalMediumPowerLine,
  NdisPhysicalMediumDSL,
  NdisPhysicalMediumFibreChannel,
  NdisPhysicalMedium1394,
  NdisPhysicalMediumWirelessWan
} NDIS_PHYSICAL_MEDIUM;

// D0, full power, is 1 and not 0, and larger values mean deeper sleep. A test for a sleeping
// device is therefore "greater than D0", which also leaves out the unspecified state.
typedef enum _NDIS_DEVICE_POWER_STATE {
  NdisDeviceStateUnspecified = 0,
  NdisDeviceStateD0,
  NdisDeviceStateD1,
  NdisDeviceStateD2,
  NdisDeviceStateD3
} NDIS_DEVICE_POWER_STATE,
    *PNDIS_DEVICE_POWER_STATE;

typedef struct _NDIS_PM_WAKE_UP_CAPABILITIES {
  NDIS_DEVICE_POWER_STATE MinMagicPacketWakeUp;
  NDIS_DEVICE_POWER_STATE MinPatternWakeUp;
  NDIS_DEVICE_POWER_STATE MinLinkChangeWakeUp;
} NDIS_PM_WAKE_UP_CAPABILITIES;
typedef struct _NDIS_PNP_CAPABILITIES {
  ULONG Flags;
  NDIS_PM_WAKE_UP_CAPABILITIES WakeUpCapabilities;
} NDIS_PNP_CAPABILITIES, *PNDIS_PNP_CAPABILITIES;

#define OID_GEN_MAC_OPTIONS 0x00010113
#define OID_GEN_MEDIA_CONNECT_STATUS 0x00010114
#define OID_GEN_SUPPORTED_GUIDS 0x00010117
#define OID_GEN_PHYSICAL_MEDIUM 0x00010202
#define OID_802_3_CURRENT_ADDRESS 0x01010102
#define OID_PNP_CAPABILITIES 0xFD010100
#define OID_PNP_SET_POWER 0xFD010101
#define OID_PNP_QUERY_POWER 0xFD010102

#define NDIS_MAC_OPTION_NO_LOOPBACK 0x00000008
// Set on a single packet to keep it from being looped back to the sender's side. The MAC option
// above is instead an adapter's general answer to OID_GEN_MAC_OPTIONS.
#define NDIS_FLAGS_DONT_LOOPBACK 0x00000080

// Bits to be combined for NdisMSetAttributesEx. A deserialized miniport does its own locking, and
// its handlers can run on several processors at once.
#define NDIS_ATTRIBUTE_IGNORE_PACKET_TIMEOUT 0x00000001
#define NDIS_ATTRIBUTE_IGNORE_REQUEST_TIMEOUT 0x00000002
#define NDIS_ATTRIBUTE_INTERMEDIATE_DRIVER 0x00000010
#define NDIS_ATTRIBUTE_DESERIALIZE 0x00000020
#define NDIS_ATTRIBUTE_NO_HALT_ON_SUSPEND 0x00000040

#define NDIS_ERROR_CODE_DRIVER_FAILURE 0xC000138DL

typedef enum _MM_PAGE_PRIORITY {
  LowPagePriority,
  NormalPagePriority = 16,
  HighPagePriority = 32
} MM_PAGE_PRIORITY;

typedef struct _NDIS_SPIN_LOCK {
  KSPIN_LOCK SpinLock;
  // The saved level lives in the lock itself, so callers need no variable for it. It belongs to
  // the current holder and is meaningful only between acquire and release.
  KIRQL OldIrql;
} NDIS_SPIN_LOCK, *PNDIS_SPIN_LOCK;

typedef struct _NDIS_EVENT {
  KEVENT Event;
} NDIS_EVENT, *PNDIS_EVENT;

typedef enum _NDIS_REQUEST_TYPE {
  NdisRequestQueryInformation,
  NdisRequestSetInformation,
  NdisRequestQueryStatistics
} NDIS_REQUEST_TYPE,
    *PNDIS_REQUEST_TYPE;

typedef struct _NDIS_REQUEST {
  UCHAR MacReserved[16];
  NDIS_REQUEST_TYPE RequestType;
  // RequestType tells which member is valid. Both begin with the same three fields, so Oid, buffer
  // and length lie at the same offsets; after them come BytesWritten for a query and BytesRead for
  // a set.
  union {
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      UINT InformationBufferLength;
      UINT BytesWritten;
      UINT BytesNeeded;
    } QUERY_INFORMATION;
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      UINT InformationBufferLength;
      UINT BytesRead;
      UINT BytesNeeded;
    } SET_INFORMATION;
  } DATA;
} NDIS_REQUEST, *PNDIS_REQUEST;

// Buffer descriptors: a span of virtual memory, chained through Next.
typedef struct _NDIS_BUFFER {
  struct _NDIS_BUFFER* Next;
  PVOID VirtualAddress;
  UINT Length;
  BOOLEAN Unmappable;  // a test can make mapping the buffer fail
  PVOID Pool;
} NDIS_BUFFER, *PNDIS_BUFFER;

typedef struct _NDIS_PACKET_PRIVATE {
  UINT PhysicalCount;
  UINT TotalLength;
  // Head and Tail are the ends of the buffer chain. Tail has meaning only while Head is not null.
  PNDIS_BUFFER Head;
  PNDIS_BUFFER Tail;
  NDIS_HANDLE Pool;
  UINT Count;
  ULONG Flags;
  // Says whether the counts above still fit the chain. Whatever changes the chain has to clear it,
  // or NdisQueryPacket goes on returning the old totals.
  BOOLEAN ValidCounts;
  UCHAR NdisPacketFlags;
  // Distance in bytes from the start of the packet to its out-of-band block. The macros below rely
  // on it and do not check it.
  USHORT NdisPacketOobOffset;
} NDIS_PACKET_PRIVATE;

typedef struct _NDIS_PACKET {
  NDIS_PACKET_PRIVATE Private;
  UCHAR MiniportReserved[2 * sizeof(PVOID)];
  UCHAR WrapperReserved[2 * sizeof(PVOID)];
  // Declared with one byte, but its real size is set when the pool is made. Writing more than that
  // runs into whatever follows, and sizeof(NDIS_PACKET) does not give the size of an allocated
  // packet.
  UCHAR ProtocolReserved[1];  // as many bytes as the pool was made with
} NDIS_PACKET, *PNDIS_PACKET, **PPNDIS_PACKET;

typedef struct _NDIS_PACKET_OOB_DATA {
  ULONGLONG TimeToSend;
  ULONGLONG TimeSent;
  UINT HeaderSize;
  UINT SizeMediaSpecificInfo;
  PVOID MediaSpecificInformation;
  NDIS_STATUS Status;
} NDIS_PACKET_OOB_DATA, *PNDIS_PACKET_OOB_DATA;

// These are indexes into NdisPacketInfo. MaxPerPacketInfo is the number of slots and has to stay
// last, because it sizes that array.
typedef enum _NDIS_PER_PACKET_INFO {
  TcpIpChecksumPacketInfo,
  IpSecPacketInfo,
  TcpLargeSendPacketInfo,
  ClassificationHandlePacketInfo,
  NdisReserved,
  ScatterGatherListPacketInfo,
  Ieee8021QInfo,
  OriginalPacketInfo,
  PacketCancelId,
  MaxPerPacketInfo
} NDIS_PER_PACKET_INFO;

typedef struct _NDIS_PACKET_EXTENSION {
  PVOID NdisPacketInfo[MaxPerPacketInfo];
} NDIS_PACKET_EXTENSION, *PNDIS_PACKET_EXTENSION;

#define NDIS_OOB_DATA_FROM_PACKET(p) \
  ((PNDIS_PACKET_OOB_DATA)((PUCHAR)(p) + (p)->Private.NdisPacketOobOffset))
// The extension follows directly after the out-of-band block. With 8-byte pointers that block has
// 40 bytes, so OriginalPacketInfo, index 7, lies 40 + 56 = 96 bytes past NdisPacketOobOffset. The
// result can be assigned to, which the setter below makes use of.
#define NDIS_PER_PACKET_INFO_FROM_PACKET(p, t)                                                     \
  (((PNDIS_PACKET_EXTENSION)((PUCHAR)NDIS_OOB_DATA_FROM_PACKET(p) + sizeof(NDIS_PACKET_OOB_DATA))) \
       ->NdisPacketInfo[(t)])
#define NDIS_GET_ORIGINAL_PACKET(p) \
  ((PNDIS_PACKET)NDIS_PER_PACKET_INFO_FROM_PACKET(p, OriginalPacketInfo))
// Remembers, on a packet the driver made itself, which packet it stands for, so the original can
// be found again later with NDIS_GET_ORIGINAL_PACKET.
#define NDIS_SET_ORIGINAL_PACKET(p, o) \
  (NDIS_PER_PACKET_INFO_FROM_PACKET(p, OriginalPacketInfo) = (PVOID)(o))
#define NDIS_GET_PACKET_STATUS(p) (NDIS_OOB_DATA_FROM_PACKET(p)->Status)
#define NDIS_SET_PACKET_STATUS(p, s) (NDIS_OOB_DATA_FROM_PACKET(p)->Status = (s))
#define NDIS_GET_PACKET_HEADER_SIZE(p) (NDIS_OOB_DATA_FROM_PACKET(p)->HeaderSize)
#define NDIS_SET_PACKET_HEADER_SIZE(p, s) (NDIS_OOB_DATA_FROM_PACKET(p)->HeaderSize = (s))
#define NDIS_GET_PACKET_MEDIA_SPECIFIC_INFO(p, info, size)            \
  do {                                                                \
    *(info) = NDIS_OOB_DATA_FROM_PACKET(p)->MediaSpecificInformation; \
    *(size) = NDIS_OOB_DATA_FROM_PACKET(p)->SizeMediaSpecificInfo;    \
  } while (0)
#define NDIS_SET_PACKET_MEDIA_SPECIFIC_INFO(p, info, size)           \
  do {                                                               \
    NDIS_OOB_DATA_FROM_PACKET(p)->MediaSpecificInformation = (info); \
    NDIS_OOB_DATA_FROM_PACKET(p)->SizeMediaSpecificInfo = (size);    \
  } while (0)
#define NdisGetPacketFlags(p) ((p)->Private.Flags)
// Adds bits and keeps those already set: 0x01 with 0x80 set gives 0x81. To replace the flags,
// clear the old ones first.
#define NdisSetPacketFlags(p, f) ((p)->Private.Flags |= (f))
#define NdisClearPacketFlags(p, f) ((p)->Private.Flags &= ~(f))

// Walks the chain only if the cached counts are out of date, then fills in whichever results the
// caller asked for; each pointer may be null. Buffers of 14 and 40 bytes give a count of 2 and a
// total of 54, and an empty packet gives zeros.
inline VOID NdisQueryPacket(PNDIS_PACKET packet, PUINT physicalCount, PUINT bufferCount,
                            PNDIS_BUFFER* firstBuffer, PUINT totalLength) {
  if (firstBuffer) *firstBuffer = packet->Private.Head;
  if (!packet->Private.ValidCounts) {
    UINT count = 0, total = 0;
    for (PNDIS_BUFFER b = packet->Private.Head; b; b = b->Next) {
      ++count;
      total += b->Length;
    }
    // Each buffer counts as one physical piece here, however many pages it covers.
    packet->Private.PhysicalCount = count;
    packet->Private.Count = count;
    packet->Private.TotalLength = total;
    packet->Private.ValidCounts = TRUE;
  }
  if (physicalCount) *physicalCount = packet->Private.PhysicalCount;
  if (bufferCount) *bufferCount = packet->Private.Count;
  if (totalLength) *totalLength = packet->Private.TotalLength;
}
#define NdisQueryBufferSafe(b, va, len, prio) ShimQueryBuffer((b), (va), (len), (prio))
// The address can come back null when a buffer cannot be mapped, which a test can bring about
// through Unmappable. Callers must check it before reading.
VOID ShimQueryBuffer(PNDIS_BUFFER buffer, PVOID* address, PUINT length, int priority);
#define NdisGetNextBuffer(b, next) (*(next) = (b)->Next)
// Takes one buffer, not a chain: its Next is overwritten. Tail changes only if the packet was
// empty, as otherwise the last buffer remains the last.
inline VOID NdisChainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER buffer) {
  buffer->Next = packet->Private.Head;
  if (!packet->Private.Head) packet->Private.Tail = buffer;
  packet->Private.Head = buffer;
  packet->Private.ValidCounts = FALSE;
}
// Gives null when the packet has no buffers. A loop that frees a packet's buffers can run until
// then.
VOID NTAPI NdisUnchainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER* buffer);

typedef enum _NDIS_PARAMETER_TYPE {
  NdisParameterInteger,
  NdisParameterHexInteger,
  NdisParameterString,
  NdisParameterMultiString,
  NdisParameterBinary
} NDIS_PARAMETER_TYPE;
typedef struct _NDIS_CONFIGURATION_PARAMETER {
  NDIS_PARAMETER_TYPE ParameterType;
  // ParameterType selects the member: IntegerData for the two integer kinds, StringData for
  // strings.
  union {
    ULONG IntegerData;
    NDIS_STRING StringData;
  } ParameterData;
} NDIS_CONFIGURATION_PARAMETER, *PNDIS_CONFIGURATION_PARAMETER;

typedef enum _NET_PNP_EVENT_CODE {
  NetEventSetPower,
  NetEventQueryPower,
  NetEventQueryRemoveDevice,
  NetEventCancelRemoveDevice,
  NetEventReconfigure,
  NetEventBindList,
  NetEventBindsComplete,
  NetEventPnPCapabilities
} NET_PNP_EVENT_CODE;
typedef struct _NET_PNP_EVENT {
  NET_PNP_EVENT_CODE NetEvent;
  // What this points to depends on NetEvent. For the set power and query power events it is an
  // NDIS_DEVICE_POWER_STATE.
  PVOID Buffer;
  ULONG BufferLength;
} NET_PNP_EVENT, *PNET_PNP_EVENT;

// Handler types.
typedef NDIS_STATUS(NTAPI* W_INITIALIZE_HANDLER)(PNDIS_STATUS, PUINT, PNDIS_MEDIUM, UINT,
                                                 NDIS_HANDLE, NDIS_HANDLE);
typedef VOID(NTAPI* W_HALT_HANDLER)(NDIS_HANDLE);
typedef NDIS_STATUS(NTAPI* W_QUERY_INFORMATION_HANDLER)(NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG,
                                                        PULONG);
typedef NDIS_STATUS(NTAPI* W_SET_INFORMATION_HANDLER)(NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG,
                                                      PULONG);
typedef NDIS_STATUS(NTAPI* W_TRANSFER_DATA_HANDLER)(PNDIS_PACKET, PUINT, NDIS_HANDLE, NDIS_HANDLE,
                                                    UINT, UINT);
// Called when a higher driver is done with a packet it had kept after an indication. Only then may
// the packet and its buffers be reused.
typedef VOID(NTAPI* W_RETURN_PACKET_HANDLER)(NDIS_HANDLE, PNDIS_PACKET);
// Returns nothing, so the outcome of each packet in the array is reported separately, through
// NdisMSendComplete when the miniport is deserialized.
typedef VOID(NTAPI* W_SEND_PACKETS_HANDLER)(NDIS_HANDLE, PPNDIS_PACKET, UINT);

// Each newer table begins with the older one, so the fields shared by all versions keep their
// offsets. Handlers typed PVOID have no signature the compiler could check, unlike those with a W_
// type.
typedef struct _NDIS30_MINIPORT_CHARACTERISTICS {
  UCHAR MajorNdisVersion;
  UCHAR MinorNdisVersion;
  USHORT Filler;
  UINT Reserved;
  PVOID CheckForHangHandler;
  PVOID DisableInterruptHandler;
  PVOID EnableInterruptHandler;
  W_HALT_HANDLER HaltHandler;
  PVOID HandleInterruptHandler;
  W_INITIALIZE_HANDLER InitializeHandler;
  PVOID ISRHandler;
  W_QUERY_INFORMATION_HANDLER QueryInformationHandler;
  PVOID ReconfigureHandler;
  PVOID ResetHandler;
  PVOID SendHandler;
  W_SET_INFORMATION_HANDLER SetInformationHandler;
  W_TRANSFER_DATA_HANDLER TransferDataHandler;
} NDIS30_MINIPORT_CHARACTERISTICS;
typedef struct _NDIS40_MINIPORT_CHARACTERISTICS {
  NDIS30_MINIPORT_CHARACTERISTICS Ndis30Chars;
  W_RETURN_PACKET_HANDLER ReturnPacketHandler;
  W_SEND_PACKETS_HANDLER SendPacketsHandler;
  PVOID AllocateCompleteHandler;
} NDIS40_MINIPORT_CHARACTERISTICS;
typedef struct _NDIS_MINIPORT_CHARACTERISTICS {
  NDIS40_MINIPORT_CHARACTERISTICS Ndis40Chars;
  PVOID CoCreateVcHandler;
  PVOID CoDeleteVcHandler;
  PVOID CoActivateVcHandler;
  PVOID CoDeactivateVcHandler;
  PVOID CoSendPacketsHandler;
  PVOID CoRequestHandler;
} NDIS_MINIPORT_CHARACTERISTICS, *PNDIS_MINIPORT_CHARACTERISTICS;

// The completion handlers from here on run only for calls that returned NDIS_STATUS_PENDING. Code
// that finishes an operation therefore has to cover both ways, the immediate result and the later
// call.
typedef VOID(NTAPI* OPEN_ADAPTER_COMPLETE_HANDLER)(NDIS_HANDLE, NDIS_STATUS, NDIS_STATUS);
typedef VOID(NTAPI* CLOSE_ADAPTER_COMPLETE_HANDLER)(NDIS_HANDLE, NDIS_STATUS);
typedef VOID(NTAPI* SEND_COMPLETE_HANDLER)(NDIS_HANDLE, PNDIS_PACKET, NDIS_STATUS);
typedef VOID(NTAPI* TRANSFER_DATA_COMPLETE_HANDLER)(NDIS_HANDLE, PNDIS_PACKET, NDIS_STATUS, UINT);
typedef VOID(NTAPI* RESET_COMPLETE_HANDLER)(NDIS_HANDLE, NDIS_STATUS);
typedef VOID(NTAPI* REQUEST_COMPLETE_HANDLER)(NDIS_HANDLE, PNDIS_REQUEST, NDIS_STATUS);
typedef NDIS_STATUS(NTAPI* RECEIVE_HANDLER)(NDIS_HANDLE, NDIS_HANDLE, PVOID, UINT, PVOID, UINT,
                                            UINT);
typedef VOID(NTAPI* RECEIVE_COMPLETE_HANDLER)(NDIS_HANDLE);
typedef VOID(NTAPI* STATUS_HANDLER)(NDIS_HANDLE, NDIS_STATUS, PVOID, UINT);
typedef VOID(NTAPI* STATUS_COMPLETE_HANDLER)(NDIS_HANDLE);
// The result is the number of NdisReturnPackets calls the protocol still owes for this packet.
// Zero means it is finished with the packet on return.
typedef INT(NTAPI* RECEIVE_PACKET_HANDLER)(NDIS_HANDLE, PNDIS_PACKET);
typedef VOID(NTAPI* BIND_HANDLER)(PNDIS_STATUS, NDIS_HANDLE, PNDIS_STRING, PVOID, PVOID);
typedef VOID(NTAPI* UNBIND_HANDLER)(PNDIS_STATUS, NDIS_HANDLE, NDIS_HANDLE);
typedef NDIS_STATUS(NTAPI* PNP_EVENT_HANDLER)(NDIS_HANDLE, PNET_PNP_EVENT);
typedef VOID(NTAPI* UNLOAD_PROTOCOL_HANDLER)(VOID);

typedef struct _NDIS40_PROTOCOL_CHARACTERISTICS {
  UCHAR MajorNdisVersion;
  UCHAR MinorNdisVersion;
  USHORT Filler;
  UINT Reserved;
  OPEN_ADAPTER_COMPLETE_HANDLER OpenAdapterCompleteHandler;
  CLOSE_ADAPTER_COMPLETE_HANDLER CloseAdapterCompleteHandler;
  SEND_COMPLETE_HANDLER SendCompleteHandler;
  TRANSFER_DATA_COMPLETE_HANDLER TransferDataCompleteHandler;
  RESET_COMPLETE_HANDLER ResetCompleteHandler;
  REQUEST_COMPLETE_HANDLER RequestCompleteHandler;
  RECEIVE_HANDLER ReceiveHandler;
  RECEIVE_COMPLETE_HANDLER ReceiveCompleteHandler;
  STATUS_HANDLER StatusHandler;
  STATUS_COMPLETE_HANDLER StatusCompleteHandler;
  NDIS_STRING Name;
  RECEIVE_PACKET_HANDLER ReceivePacketHandler;
  BIND_HANDLER BindAdapterHandler;
  UNBIND_HANDLER UnbindAdapterHandler;
  PNP_EVENT_HANDLER PnPEventHandler;
  UNLOAD_PROTOCOL_HANDLER UnloadHandler;
} NDIS40_PROTOCOL_CHARACTERISTICS;
// The general name stands for the NDIS 4.0 layout, the only protocol table declared here.
typedef NDIS40_PROTOCOL_CHARACTERISTICS* PNDIS_PROTOCOL_CHARACTERISTICS;

// ---------------------------------------------------------------------------------------
// NDIS: calls
// ---------------------------------------------------------------------------------------
#define NdisZeroMemory(d, n) memset((d), 0, (n))
// Overlapping ranges work here because this is memmove, but the DDK does not promise that for its
// own macro, so the driver should not rely on it.
#define NdisMoveMemory(d, s, n) memmove((d), (s), (n))
#define NdisInitUnicodeString(s, t) RtlInitUnicodeString((s), (t))

VOID NTAPI NdisAllocateSpinLock(PNDIS_SPIN_LOCK lock);
VOID NTAPI NdisFreeSpinLock(PNDIS_SPIN_LOCK lock);
// Both macros name the lock twice, so the argument must be free of side effects. Acquire and
// release have to name the same lock, because the level to return to is stored there.
#define NdisAcquireSpinLock(l) KeAcquireSpinLock(&(l)->SpinLock, &(l)->OldIrql)
#define NdisReleaseSpinLock(l) KeReleaseSpinLock(&(l)->SpinLock, (l)->OldIrql)

VOID NTAPI NdisInitializeEvent(PNDIS_EVENT event);
VOID NTAPI NdisSetEvent(PNDIS_EVENT event);
VOID NTAPI NdisResetEvent(PNDIS_EVENT event);
// Returns TRUE if the event was set in time and FALSE if the time ran out; 0 ms means waiting
// without limit. It may block, so it must be called at PASSIVE_LEVEL.
BOOLEAN NTAPI NdisWaitEvent(PNDIS_EVENT event, UINT ms);
VOID NTAPI NdisMSleep(ULONG microseconds);

NDIS_STATUS NTAPI NdisAllocateMemoryWithTag(PVOID* p, UINT length, ULONG tag);
// Length and flags must agree with the allocation; memory from NdisAllocateMemoryWithTag is freed
// with flags 0.
VOID NTAPI NdisFreeMemory(PVOID p, UINT length, UINT flags);

// The first NDIS call of a driver that registers a miniport: the handle it returns is needed for
// the registrations below. If startup fails afterwards, NdisTerminateWrapper undoes it.
VOID NTAPI NdisMInitializeWrapper(PNDIS_HANDLE wrapper, PVOID driver, PVOID registryPath,
                                  PVOID unused);
VOID NTAPI NdisTerminateWrapper(NDIS_HANDLE wrapper, PVOID unused);
NDIS_STATUS NTAPI NdisIMRegisterLayeredMiniport(NDIS_HANDLE wrapper,
                                                PNDIS_MINIPORT_CHARACTERISTICS chars, UINT length,
                                                PNDIS_HANDLE driverHandle);
VOID NTAPI NdisIMDeregisterLayeredMiniport(NDIS_HANDLE driverHandle);
VOID NTAPI NdisMRegisterUnloadHandler(NDIS_HANDLE wrapper, PDRIVER_UNLOAD unload);
VOID NTAPI NdisRegisterProtocol(PNDIS_STATUS status, PNDIS_HANDLE protocol,
                                PNDIS_PROTOCOL_CHARACTERISTICS chars, UINT length);
VOID NTAPI NdisDeregisterProtocol(PNDIS_STATUS status, NDIS_HANDLE protocol);
// Tells NDIS that the miniport and the protocol are two halves of one intermediate driver. Both
// must already be registered, since it takes both handles.
VOID NTAPI NdisIMAssociateMiniport(NDIS_HANDLE driverHandle, NDIS_HANDLE protocol);
// Takes a variable number of arguments, so it must be __cdecl: only the caller knows how much to
// take off the stack. The count has to match the values that follow.
VOID __cdecl NdisWriteErrorLogEntry(NDIS_HANDLE handle, NDIS_ERROR_CODE code, ULONG count, ...);
VOID NTAPI NdisReEnumerateProtocolBindings(NDIS_HANDLE protocol);

VOID NTAPI NdisOpenProtocolConfiguration(PNDIS_STATUS status, PNDIS_HANDLE config,
                                         PNDIS_STRING name);
// The value returned belongs to NDIS and is gone after NdisCloseConfiguration. Strings that are
// needed longer must be copied first.
VOID NTAPI NdisReadConfiguration(PNDIS_STATUS status, PNDIS_CONFIGURATION_PARAMETER* value,
                                 NDIS_HANDLE config, PNDIS_STRING keyword,
                                 NDIS_PARAMETER_TYPE type);
VOID NTAPI NdisCloseConfiguration(NDIS_HANDLE config);

// selectedMedium receives an index into the media array, not a medium value. If the status is
// pending, neither it nor the binding handle may be used before OpenAdapterCompleteHandler has
// run.
VOID NTAPI NdisOpenAdapter(PNDIS_STATUS status, PNDIS_STATUS openError, PNDIS_HANDLE binding,
                           PUINT selectedMedium, PNDIS_MEDIUM media, UINT mediaCount,
                           NDIS_HANDLE protocol, NDIS_HANDLE context, PNDIS_STRING name,
                           UINT options, PVOID addressing);
VOID NTAPI NdisCloseAdapter(PNDIS_STATUS status, NDIS_HANDLE binding);
// Asks NDIS to bring up the virtual miniport, which leads to a call of the driver's
// InitializeHandler. There NdisIMGetDeviceContext returns the context given here.
NDIS_STATUS NTAPI NdisIMInitializeDeviceInstanceEx(NDIS_HANDLE driverHandle, PNDIS_STRING instance,
                                                   NDIS_HANDLE context);
NDIS_STATUS NTAPI NdisIMCancelInitializeDeviceInstance(NDIS_HANDLE driverHandle,
                                                       PNDIS_STRING instance);
NDIS_STATUS NTAPI NdisIMDeInitializeDeviceInstance(NDIS_HANDLE miniport);
NDIS_HANDLE NTAPI NdisIMGetDeviceContext(NDIS_HANDLE miniport);
// To be called from the initialize handler before anything depends on the context, as this is the
// value that later miniport handlers receive first.
VOID NTAPI NdisMSetAttributesEx(NDIS_HANDLE miniport, NDIS_HANDLE context, UINT checkForHangSeconds,
                                ULONG flags, NDIS_INTERFACE_TYPE type);

// protocolReserved fixes the size of ProtocolReserved for every packet in the pool. It must cover
// the largest structure the driver keeps there.
VOID NTAPI NdisAllocatePacketPoolEx(PNDIS_STATUS status, PNDIS_HANDLE pool, UINT descriptors,
                                    UINT overflow, UINT protocolReserved);
// All packets must have come back before this call, so sends and indications still under way have
// to finish first.
VOID NTAPI NdisFreePacketPool(NDIS_HANDLE pool);
VOID NTAPI NdisAllocatePacket(PNDIS_STATUS status, PNDIS_PACKET* packet, NDIS_HANDLE pool);
VOID NTAPI NdisFreePacket(PNDIS_PACKET packet);
// Both names lead to the same function here. In NDIS the Dpr forms may be used only at
// DISPATCH_LEVEL.
#define NdisDprAllocatePacket NdisAllocatePacket
#define NdisDprFreePacket NdisFreePacket
NDIS_HANDLE NTAPI NdisGetPoolFromPacket(PNDIS_PACKET packet);
VOID NTAPI NdisAllocateBufferPool(PNDIS_STATUS status, PNDIS_HANDLE pool, UINT descriptors);
VOID NTAPI NdisFreeBufferPool(NDIS_HANDLE pool);
VOID NTAPI NdisAllocateBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE pool,
                              PVOID address, UINT length);
// Frees the descriptor alone. The memory it described belongs to whoever allocated it and must be
// released separately.
VOID NTAPI NdisFreeBuffer(PNDIS_BUFFER buffer);
// The target comes first. On a send the data goes from the original to the driver's own packet; on
// completion the call below takes it back the other way.
VOID NTAPI NdisIMCopySendPerPacketInfo(PNDIS_PACKET to, PNDIS_PACKET from);
VOID NTAPI NdisIMCopySendCompletePerPacketInfo(PNDIS_PACKET to, PNDIS_PACKET from);

VOID NTAPI NdisSend(PNDIS_STATUS status, NDIS_HANDLE binding, PNDIS_PACKET packet);
// There is no status to look at: each packet comes back through SendCompleteHandler, and the
// driver must keep them all intact until then.
VOID NTAPI NdisSendPackets(NDIS_HANDLE binding, PPNDIS_PACKET packets, UINT count);
VOID NTAPI NdisTransferData(PNDIS_STATUS status, NDIS_HANDLE binding, NDIS_HANDLE receiveContext,
                            UINT offset, UINT count, PNDIS_PACKET packet, PUINT transferred);
VOID NTAPI NdisRequest(PNDIS_STATUS status, NDIS_HANDLE binding, PNDIS_REQUEST request);
// Gives up the right to the packets, so anything still needed from them must be copied out
// beforehand.
VOID NTAPI NdisReturnPackets(PPNDIS_PACKET packets, UINT count);
// Returns null when the indication was made without a packet. The caller then has to work from the
// header and lookahead buffers.
PNDIS_PACKET NTAPI NdisGetReceivedPacket(NDIS_HANDLE binding, NDIS_HANDLE receiveContext);

VOID NTAPI NdisMSendComplete(NDIS_HANDLE miniport, PNDIS_PACKET packet, NDIS_STATUS status);
// A packet marked NDIS_STATUS_RESOURCES is the driver's again as soon as this returns. Any other
// may be kept above until the return handler is called for it.
VOID NTAPI NdisMIndicateReceivePacket(NDIS_HANDLE miniport, PPNDIS_PACKET packets, UINT count);
VOID NTAPI NdisMEthIndicateReceive(NDIS_HANDLE miniport, NDIS_HANDLE receiveContext, PVOID header,
                                   UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                                   UINT packetSize);
VOID NTAPI NdisMTrIndicateReceive(NDIS_HANDLE miniport, NDIS_HANDLE receiveContext, PVOID header,
                                  UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                                  UINT packetSize);
VOID NTAPI NdisMFddiIndicateReceive(NDIS_HANDLE miniport, NDIS_HANDLE receiveContext, PVOID header,
                                    UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                                    UINT packetSize);
// One call of the matching medium ends a series of indications. It must follow indications
// actually passed up, so the driver has to remember that it made some.
VOID NTAPI NdisMEthIndicateReceiveComplete(NDIS_HANDLE miniport);
VOID NTAPI NdisMTrIndicateReceiveComplete(NDIS_HANDLE miniport);
VOID NTAPI NdisMFddiIndicateReceiveComplete(NDIS_HANDLE miniport);
VOID NTAPI NdisMTransferDataComplete(NDIS_HANDLE miniport, PNDIS_PACKET packet, NDIS_STATUS status,
                                     UINT transferred);
// Finishes a query that the miniport's handler answered with NDIS_STATUS_PENDING. The byte counts
// must be stored before this call, since the pointers to them are no longer valid afterwards.
VOID NTAPI NdisMQueryInformationComplete(NDIS_HANDLE miniport, NDIS_STATUS status);
VOID NTAPI NdisMSetInformationComplete(NDIS_HANDLE miniport, NDIS_STATUS status);
VOID NTAPI NdisMIndicateStatus(NDIS_HANDLE miniport, NDIS_STATUS status, PVOID buffer, UINT size);
VOID NTAPI NdisMIndicateStatusComplete(NDIS_HANDLE miniport);

// The dispatch array is indexed by major function. The handle it returns is what
// NdisMDeregisterDevice takes, not the device object.
NDIS_STATUS NTAPI NdisMRegisterDevice(NDIS_HANDLE wrapper, PNDIS_STRING name, PNDIS_STRING link,
                                      PDRIVER_DISPATCH* dispatch, PDEVICE_OBJECT* device,
                                      NDIS_HANDLE* handle);
NDIS_STATUS NTAPI NdisMDeregisterDevice(NDIS_HANDLE handle);

// Returns the value found, so the swap took place only if that equals expected. With 5 stored,
// expecting 5 and wanting 6 returns 5 and stores 6; with 7 stored it returns 7 and changes
// nothing. The operand width follows the type of p, which must therefore point to a 64-bit value.
#define NDISGATE_CAS64(p, expected, desired) __sync_val_compare_and_swap((p), (expected), (desired))
