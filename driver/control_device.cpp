// The control device \Device\NdisGate: who may open it and the client's I/O control codes.
#include "firewall.h"

namespace {

// S-1-5-18 (LocalSystem) and S-1-5-32-544 (Administrators), as SIDs in memory.
const ULONG kSystemSid[3] = {0x00000101, 0x05000000, 18};
// Read as little-endian bytes, the first word holds revision 1 and a count of two sub-authorities,
// and the second puts 5 in the last authority byte. This SID takes 16 bytes where the LocalSystem
// one takes 12.
const ULONG kAdminsSid[4] = {0x00000201, 0x05000000, 32, 544};

}  // namespace

// Builds a DACL with two allow entries that CheckCreateAccess later tests each open against.
// Nothing is stored in DeviceSecurity until every step has succeeded, so a false return leaves the
// member as it was.
bool KNdisFirewall::BuildDeviceSecurity() {
  PSID system = (PSID)kSystemSid;
  PSID admins = (PSID)kAdminsSid;
  // ACCESS_ALLOWED_ACE already contains the first ULONG of its SID, so that ULONG is taken off
  // before the full SID lengths are added: 8 + 2 * (12 - 4) + 12 + 16 = 52 bytes. If the size were
  // too small, adding the second ACE would fail.
  ULONG aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(ULONG)) +
                  RtlLengthSid(system) + RtlLengthSid(admins);
  // Descriptor and ACL share one allocation. The descriptor is in absolute form and points at the
  // ACL behind it, so the two must stay together and are freed with a single call.
  ULONG size = sizeof(SECURITY_DESCRIPTOR) + aclSize;
  PUCHAR block = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, size, NDISGATE_TAG);
  if (!block) return false;
  RtlZeroMemory(block, size);
  PSECURITY_DESCRIPTOR sd = (PSECURITY_DESCRIPTOR)block;
  PACL acl = (PACL)(block + sizeof(SECURITY_DESCRIPTOR));
  // Access masks in ACEs are compared as they stand, so GENERIC_ALL goes in mapped.
  ACCESS_MASK all = IoGetFileObjectGenericMapping()->GenericAll;
  if (!NT_SUCCESS(RtlCreateAcl(acl, aclSize, ACL_REVISION)) ||
      !NT_SUCCESS(RtlAddAccessAllowedAce(acl, ACL_REVISION, all, system)) ||
      !NT_SUCCESS(RtlAddAccessAllowedAce(acl, ACL_REVISION, all, admins)) ||
      !NT_SUCCESS(RtlCreateSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION)) ||
      !NT_SUCCESS(RtlSetDaclSecurityDescriptor(sd, TRUE, acl, FALSE))) {
    ExFreePoolWithTag(block, NDISGATE_TAG);
    return false;
  }
  // Ownership passes to the engine here; Uninit frees the block.
  DeviceSecurity = sd;
  return true;
}

// Prepares the descriptor before the device is registered, since an open can arrive as soon as the
// name exists. A failure needs no cleanup here, because Init answers a false return with Uninit,
// which releases whatever was already stored.
bool KNdisFirewall::PrivateInit() {
  if (!BuildDeviceSecurity()) return false;

  NDIS_STRING name, link;
  NdisInitUnicodeString(&name, NDISGATE_DEVICE_NAME);
  NdisInitUnicodeString(&link, NDISGATE_LINK_NAME);
  PDRIVER_DISPATCH dispatch[IRP_MJ_MAXIMUM_FUNCTION + 1];
  // Major functions not set below stay NULL instead of holding stack garbage.
  NdisZeroMemory(dispatch, sizeof(dispatch));
  dispatch[IRP_MJ_CREATE] = DeviceDispatch;
  dispatch[IRP_MJ_CLOSE] = DeviceDispatch;
  dispatch[IRP_MJ_CLEANUP] = DeviceDispatch;
  dispatch[IRP_MJ_DEVICE_CONTROL] = DeviceDispatch;
  PDEVICE_OBJECT device = NULL;
  NDIS_HANDLE handle = NULL;
  NDIS_STATUS status =
      NdisMRegisterDevice(g_Ndisgate.WrapperHandle, &name, &link, dispatch, &device, &handle);
  if (status != NDIS_STATUS_SUCCESS) return false;
  // DeviceDispatch compares its device argument with this pointer, so requests are refused until
  // it is set. They are also refused until Init sets Initialised, which happens only after the
  // filters and the queue exist.
  ControlDevice = device;
  DeviceHandle = handle;
  // A thread that cannot start is not retried; the device works without it.
  AddressThread.Start(ThreadGetAddr, this);
  return true;
}

// Entry point for the four registered major functions. A request reaches DispatchIrp only for a
// published, initialised engine and its own device; otherwise it is completed here with access
// denied. Either way the IRP is completed exactly once.
NTSTATUS NTAPI KNdisFirewall::DeviceDispatch(PDEVICE_OBJECT device, PIRP irp) {
  // Counted before the engine pointer is read: unload waits for the count to drain
  // before it tears the engine down.
  InterlockedIncrement(&g_Ndisgate.DispatchInFlight);
  KNdisFirewall* engine = g_Ndisgate.Engine;
  NTSTATUS status;
  if (engine && engine->Initialised && device == engine->ControlDevice) {
    status = engine->DispatchIrp(irp);
  } else {
    status = NG_STATUS_ACCESS_DENIED;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }
  // The count drops only after the last use of the engine, because unload may free it as soon as
  // the count reads zero. The IRP is already completed by now, so the result comes from the local
  // status.
  InterlockedDecrement(&g_Ndisgate.DispatchInFlight);
  return status;
}

// Runs the access check against the descriptor from BuildDeviceSecurity, using the opener's
// captured token and requested access. A missing descriptor or security context means refusal, so
// a half-prepared engine does not let an open through.
NTSTATUS KNdisFirewall::CheckCreateAccess(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PIO_SECURITY_CONTEXT context = stack->Parameters.Create.SecurityContext;
  if (!DeviceSecurity || !context || !context->AccessState) return NG_STATUS_ACCESS_DENIED;
  PSECURITY_SUBJECT_CONTEXT subject = &context->AccessState->SubjectSecurityContext;
  ACCESS_MASK granted = 0;
  NTSTATUS accessStatus = NG_STATUS_ACCESS_DENIED;
  // SeAccessCheck is told through its TRUE argument that the subject context is already locked, so
  // the lock must surround the call and be released on both outcomes.
  SeLockSubjectContext(subject);
  BOOLEAN allowed =
      SeAccessCheck(DeviceSecurity, subject, TRUE, context->DesiredAccess, 0, NULL,
                    IoGetFileObjectGenericMapping(), irp->RequestorMode, &granted, &accessStatus);
  SeUnlockSubjectContext(subject);
  return allowed ? NG_STATUS_SUCCESS : NG_STATUS_ACCESS_DENIED;
}

// Handles one request and completes it, so the caller must not touch the IRP afterwards. Only
// DispatchIoctl can make the written count nonzero; it goes into Information, which tells the I/O
// manager how many bytes of a buffered reply to copy back.
NTSTATUS KNdisFirewall::DispatchIrp(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = NG_STATUS_SUCCESS;
  ULONG written = 0;
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      status = CheckCreateAccess(irp);
      break;
    case IRP_MJ_CLEANUP:
      break;
    case IRP_MJ_CLOSE:
      // Close comes after the last reference to the file object is gone. Detaching then gives back
      // the client's semaphore reference and discards its unread events; cleanup, which comes
      // earlier, changes nothing.
      if (EventQueue) EventQueue->Detach();
      break;
    case IRP_MJ_DEVICE_CONTROL:
      status = DispatchIoctl(
          stack->Parameters.DeviceIoControl.IoControlCode, irp->AssociatedIrp.SystemBuffer,
          stack->Parameters.DeviceIoControl.InputBufferLength,
          stack->Parameters.DeviceIoControl.OutputBufferLength, &written, irp->RequestorMode);
      break;
    default:
      status = NG_STATUS_NOT_SUPPORTED;
      break;
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = written;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Fills one reply record. The caller holds the global lock, which keeps the adapter in the list
// during the copy; the adapter's own lock is nested inside it, so no path may take the two in the
// opposite order.
void KNdisFirewall::FillAdapterInfo(KAdapterBlock* adapter, KAdapterInfo* info) {
  RtlZeroMemory(info, sizeof(*info));
  ULONG nameBytes = adapter->LowerName.Length;
  // The cap of 258 bytes is 129 UTF-16 units; a longer name is cut there.
  if (nameBytes > 258) nameBytes = 258;  // the rest of the 512 bytes stays zero
  if (adapter->LowerName.Buffer)
    RtlCopyMemory(info->deviceName, adapter->LowerName.Buffer, nameBytes);
  // Addresses and MACs are copied under one lock hold, so a gateway IP is not paired with the MAC
  // of a previous gateway.
  NdisAcquireSpinLock(&adapter->Lock);
  info->localIp1 = adapter->LocalIp1;
  info->localIp2 = adapter->LocalIp2;
  RtlCopyMemory(info->ownMac, adapter->OwnMac, 6);
  info->gatewayIp = adapter->GatewayIp;
  RtlCopyMemory(info->gatewayMac, adapter->GatewayMac, 6);
  NdisReleaseSpinLock(&adapter->Lock);
  info->connected = adapter->LastIndicatedStatus == NDIS_STATUS_MEDIA_CONNECT ? 1 : 0;
  info->medium = (ULONG)adapter->Medium;
  info->physicalMedium = (ULONG)adapter->PhysicalMedium;
  // The counters are updated without the adapter lock, so they are read through ReadCounter to
  // avoid a torn 64-bit value.
  info->bytesReceived = ReadCounter(&adapter->BytesReceived);
  info->bytesSent = ReadCounter(&adapter->BytesSent);
}

// Input and output use the same buffer, so input has to be read before a reply overwrites it.
// Handlers that return data set the written count; for the rest it stays 0.
NTSTATUS KNdisFirewall::DispatchIoctl(ULONG code, PVOID buffer, ULONG inLength, ULONG outLength,
                                      ULONG* written, KPROCESSOR_MODE mode) {
  *written = 0;
  PUCHAR bytes = (PUCHAR)buffer;
  ULONG value = 0;
  // A shorter input leaves the value 0, so cases that use it must check the length themselves.
  if (bytes && inLength >= 4) RtlCopyMemory(&value, bytes, 4);

  switch (code) {
    case IOCTL_NDISGATE_GET_STATUS: {
      if (!bytes) return NG_STATUS_INVALID_PARAMETER;
      // A larger output buffer is accepted, and only the size of the structure is reported as
      // written.
      if (outLength < sizeof(KFilterStatus)) return NG_STATUS_INFO_LENGTH_MISMATCH;
      KFilterStatus status;
      RtlZeroMemory(&status, sizeof(status));
      status.zero = 0;
      status.one = 1;
      status.trafficAllowed = (ULONG)TrafficAllowed;
      status.moduleMask = (ULONG)ModuleMask;
      status.arpFlags = ArpFilter ? ArpFilter->Flags() : 0;
      status.notifyMask = NotifyMask;
      RtlCopyMemory(bytes, &status, sizeof(status));
      *written = sizeof(status);
      return NG_STATUS_SUCCESS;
    }
    case IOCTL_NDISGATE_ADD_IP_RULE:
      return IpFilter->AddIpRule(bytes, inLength);
    case IOCTL_NDISGATE_REMOVE_IP_RULE:
      return IpFilter->RemoveIpRule(bytes, inLength);
    case IOCTL_NDISGATE_CLEAR_IP_RULES:
      return IpFilter->ClearIpRules();
    // An empty queue and a buffer too small for the oldest event give the same status. In the
    // second case the event stays queued and can be fetched with a larger buffer.
    case IOCTL_NDISGATE_GET_EVENT:
      return EventQueue->Pop(bytes, outLength, written) ? NG_STATUS_SUCCESS
                                                        : NG_STATUS_NOT_SUPPORTED;
    case IOCTL_NDISGATE_SET_ARP_TABLE: {
      NTSTATUS status = ArpFilter->SetArpTable(bytes, inLength);
      // Adapters cache their gateway's MAC, so a new table has to be carried over to them once it
      // is accepted.
      if (status == NG_STATUS_SUCCESS) RefreshGatewayMacs();
      return status;
    }
    case IOCTL_NDISGATE_SET_EVENT_SEMAPHORE:
      if (!bytes || inLength < 4) return NG_STATUS_NOT_SUPPORTED;
      // The 32-bit handle value is widened without sign extension and looked up in the current
      // process, so this must run in the requester's context. The requestor mode makes the object
      // manager apply the access checks that fit the caller.
      return EventQueue->AttachSemaphore((HANDLE)(ULONG_PTR)value, mode) ? NG_STATUS_SUCCESS
                                                                         : NG_STATUS_NOT_SUPPORTED;
    case IOCTL_NDISGATE_GET_ADAPTERS: {
      // The output size must be a nonzero multiple of the record size. With room for three records
      // and two adapters, two are written and two are reported; adapters beyond the room are left
      // out without an error.
      if (!bytes || outLength == 0 || outLength % sizeof(KAdapterInfo) != 0)
        return NG_STATUS_INVALID_PARAMETER;
      ULONG room = outLength / sizeof(KAdapterInfo);
      ULONG count = 0;
      NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
      for (KAdapterBlock* a = g_Ndisgate.AdapterList; a && count < room; a = a->Next, ++count)
        FillAdapterInfo(a, (KAdapterInfo*)(bytes + count * sizeof(KAdapterInfo)));
      NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
      *written = count * sizeof(KAdapterInfo);
      return NG_STATUS_SUCCESS;
    }
    case IOCTL_NDISGATE_SET_ARP_FLAGS:
      return ArpFilter->SetFlags(bytes, inLength);
    case IOCTL_NDISGATE_SET_NOTIFY_MASK:
      if (!bytes || inLength != 4) return NG_STATUS_NOT_SUPPORTED;
      NotifyMask = value;
      return NG_STATUS_SUCCESS;
    case IOCTL_NDISGATE_SET_MODULE_MASK:
      if (!bytes || inLength != 4) return NG_STATUS_NOT_SUPPORTED;
      InterlockedExchange(&ModuleMask, (LONG)value);
      return NG_STATUS_SUCCESS;
    case IOCTL_NDISGATE_ALLOW_TRAFFIC:
      InterlockedExchange(&TrafficAllowed, 1);
      return NG_STATUS_SUCCESS;
    case IOCTL_NDISGATE_BLOCK_TRAFFIC:
      InterlockedExchange(&TrafficAllowed, 0);
      return NG_STATUS_SUCCESS;
    case IOCTL_NDISGATE_ADD_ADV_RULE:
      return AdvFilter->AddIpRule(bytes, inLength);
    case IOCTL_NDISGATE_REMOVE_ADV_RULE:
      return AdvFilter->RemoveIpRule(bytes, inLength);
    case IOCTL_NDISGATE_CLEAR_ADV_RULES:
      return AdvFilter->ClearRules();
    case IOCTL_NDISGATE_SET_ARP_INTERVAL:
      if (!bytes || inLength != 4) return NG_STATUS_NOT_SUPPORTED;
      ArpFilter->SetAnnounceInterval(value);
      return NG_STATUS_SUCCESS;
    case IOCTL_NDISGATE_CLEAR_ARP_TABLE:
      // This must precede clearing the table: it finds the MACs to forget by looking each gateway
      // up there, and an empty table would match none.
      ClearTableGatewayMacs();
      return ArpFilter->ClearArpTable();
    case IOCTL_NDISGATE_SET_PING_MARKER:
      if (!bytes || inLength != 16) return NG_STATUS_NOT_SUPPORTED;
      IpFilter->SetPingMarker(bytes);
      return NG_STATUS_SUCCESS;
    default:
      return NG_STATUS_NOT_SUPPORTED;
  }
}
