/*
 * Reads registry values through the Zw calls and reduces their status to a bool. A key from
 * RegOpenKey belongs to the caller, who closes it with ZwClose; RegReadDword adds type and size
 * checks to RegReadValue.
 */
#include "registry.h"

bool RegOpenKey(PUNICODE_STRING path, HANDLE* key) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL,
                             NULL);
  *key = NULL;
  return NT_SUCCESS(ZwOpenKey(key, KEY_READ, &attributes));
}

bool RegReadValue(HANDLE key, PCWSTR name, PKEY_VALUE_PARTIAL_INFORMATION info, ULONG capacity) {
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  // Header up to Data plus the capacity: for RegReadDword 12 + 4 = 16 bytes, so longer data makes
  // the query fail.
  ULONG size = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data) + capacity;
  ULONG result = 0;
  NTSTATUS status =
      ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, size, &result);
  if (!NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) return false;
  return info->DataLength <= capacity;
}

bool RegReadDword(HANDLE key, PCWSTR name, ULONG* value) {
  struct {
    KEY_VALUE_PARTIAL_INFORMATION info;
    UCHAR room[8];
  } buffer;
  if (!RegReadValue(key, name, &buffer.info, 4)) return false;
  if (buffer.info.Type != REG_DWORD || buffer.info.DataLength != 4) return false;
  RtlCopyMemory(value, buffer.info.Data, 4);
  return true;
}
