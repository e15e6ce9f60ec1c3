// Each adapter's IPv4 addresses, read from the TCP/IP interface configuration.
#include "firewall.h"
#include "registry.h"

namespace {

const WCHAR kInterfaces[] =
    L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const ULONG kValueBytes = 128;
const ULONG kDevicePrefixChars = 8;  // "\DEVICE\" before the adapter's GUID

struct ValueBuffer {
  KEY_VALUE_PARTIAL_INFORMATION info;
  UCHAR room[kValueBytes];
};

// Reads a text value; the text is what the data holds (at most its DataLength).
bool ReadText(HANDLE key, PCWSTR name, ValueBuffer* buffer, const WCHAR** text, ULONG* chars) {
  // The text need not end in a null, so callers must stay within `chars`; an odd last byte is
  // dropped by the division.
  if (!RegReadValue(key, name, &buffer->info, kValueBytes)) return false;
  *text = (const WCHAR*)buffer->info.Data;
  *chars = buffer->info.DataLength / sizeof(WCHAR);
  return true;
}

// `text` points into the local buffer, so it is parsed before this returns. On false `*address`
// keeps its old value, because ParseIpv4Text writes it only at the end.
bool ParseValue(HANDLE key, PCWSTR name, ULONG* address) {
  ValueBuffer buffer;
  const WCHAR* text;
  ULONG chars;
  return ReadText(key, name, &buffer, &text, &chars) &&
         KNdisFirewall::ParseIpv4Text(text, chars, address);
}

}  // namespace

bool KNdisFirewall::ParseIpv4Text(const WCHAR* text, ULONG chars, ULONG* address) {
  ULONG parts[4];
  ULONG count = 0;
  ULONG value = 0;
  bool inPart = false;
  for (ULONG i = 0;; ++i) {
    // The end of the data counts as a null, so unterminated text parses too. In a list of strings
    // or a space-separated one, only the first address is read.
    WCHAR c = i < chars ? text[i] : 0;
    if (c == 0 || c == L' ') break;
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + (ULONG)(c - L'0');
      // Checked after each digit, so `value` never passes 2559 and cannot wrap on a long run of
      // digits.
      if (value > 255) return false;
      inPart = true;
    } else if (c == L'.') {
      // Refuses an empty part and a fourth dot. `count` thus stays at 3 or less, which leaves room
      // in `parts` for the last part stored after the loop.
      if (!inPart || count == 3) return false;
      parts[count++] = value;
      value = 0;
      inPart = false;
    } else {
      return false;
    }
  }
  if (!inPart) return false;  // empty text, or a dot with nothing after it
  parts[count++] = value;

  // The last part is the fourth byte; earlier parts fill the first bytes.
  UCHAR bytes[4] = {0, 0, 0, 0};
  for (ULONG k = 0; k + 1 < count; ++k) bytes[k] = (UCHAR)parts[k];
  bytes[3] = (UCHAR)parts[count - 1];
  *address = ReadRaw32(bytes);
  return true;
}

// True means that the interface key was opened, not that an address was found: values that are
// missing or do not parse leave zeros.
bool KNdisFirewall::ReadTcpipAddresses(KAdapterBlock* adapter, ULONG local[2], ULONG* gateway) {
  local[0] = local[1] = 0;
  *gateway = 0;
  ULONG nameChars = adapter->LowerName.Length / sizeof(WCHAR);
  if (!adapter->LowerName.Buffer || nameChars <= kDevicePrefixChars) return false;

  WCHAR pathBuffer[128];
  UNICODE_STRING path;
  path.Buffer = pathBuffer;
  // The append calls write at Length, so the path must start empty. The prefix takes 80 characters
  // and a braced GUID 38, together 118 of the 128 available.
  path.Length = 0;
  path.MaximumLength = sizeof(pathBuffer);
  UNICODE_STRING guid;
  guid.Buffer = adapter->LowerName.Buffer + kDevicePrefixChars;
  guid.Length = (USHORT)((nameChars - kDevicePrefixChars) * sizeof(WCHAR));
  guid.MaximumLength = guid.Length;
  if (!NT_SUCCESS(RtlAppendUnicodeToString(&path, kInterfaces)) ||
      !NT_SUCCESS(RtlAppendUnicodeStringToString(&path, &guid)))
    return false;  // does not fit: as if the key could not be opened

  HANDLE key;
  if (!RegOpenKey(&path, &key)) return false;

  ULONG dhcp = 0;
  // Without a readable EnableDHCP the adapter is treated as statically configured.
  if (!RegReadDword(key, L"EnableDHCP", &dhcp)) dhcp = 0;

  ULONG first = 0, autoconfig = 0, gw = 0;
  bool haveFirst, haveAuto = false, haveGateway;
  if (dhcp) {
    haveFirst = ParseValue(key, L"DhcpIPAddress", &first);
    ValueBuffer buffer;
    const WCHAR* text;
    ULONG chars;
    // DefaultGateway is tried only when the DHCP value cannot be read; one that is read but does
    // not parse leaves no gateway.
    if (ReadText(key, L"DhcpDefaultGateway", &buffer, &text, &chars))
      haveGateway = ParseIpv4Text(text, chars, &gw);
    else
      haveGateway = ParseValue(key, L"DefaultGateway", &gw);
    haveAuto = ParseValue(key, L"IPAutoconfigurationAddress", &autoconfig);
  } else {
    haveFirst = ParseValue(key, L"IPAddress", &first);
    haveGateway = ParseValue(key, L"DefaultGateway", &gw);
  }
  ZwClose(key);

  ULONG slot = 0;
  // Addresses are packed from slot 0: with no first address, the autoconfiguration address lands
  // in local[0].
  if (haveFirst) local[slot++] = first;
  if (haveAuto) local[slot++] = autoconfig;
  if (haveGateway) *gateway = gw;
  return true;
}
