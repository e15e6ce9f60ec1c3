#!/usr/bin/env python3
"""Checks the built ndisgate.sys image: a 32-bit x86 native-subsystem PE whose entry point is
DriverEntry, with a valid checksum, importing what the driver needs from NDIS.SYS,
ntoskrnl.exe and HAL.dll and nothing from any user-mode DLL."""
import os
import re
import struct
import sys

# The checksum the build writes into the image (driver/pe_checksum.py).
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "driver"))
from pe_checksum import pe_checksum  # noqa: E402

REQUIRED = {
    "ndis.sys": {
        "NdisInitializeWrapper", "NdisIMRegisterLayeredMiniport", "NdisMRegisterUnloadHandler",
        "NdisRegisterProtocol", "NdisIMAssociateMiniport", "NdisDeregisterProtocol",
        "NdisIMDeregisterLayeredMiniport", "NdisTerminateWrapper", "NdisOpenAdapter",
        "NdisCloseAdapter", "NdisIMInitializeDeviceInstanceEx", "NdisIMDeInitializeDeviceInstance",
        "NdisIMCancelInitializeDeviceInstance", "NdisIMGetDeviceContext", "NdisMSetAttributesEx",
        "NdisAllocatePacketPoolEx", "NdisFreePacketPool", "NdisAllocatePacket", "NdisFreePacket",
        "NdisAllocateBufferPool", "NdisFreeBufferPool", "NdisAllocateBuffer", "NdisSend",
        "NdisSendPackets", "NdisTransferData", "NdisRequest", "NdisReturnPackets",
        "NdisGetReceivedPacket", "NdisGetPoolFromPacket", "NdisMRegisterDevice",
        "NdisMDeregisterDevice", "NdisOpenProtocolConfiguration", "NdisReadConfiguration",
        "NdisCloseConfiguration", "NdisAllocateMemoryWithTag", "NdisFreeMemory", "NdisMSleep",
        "NdisWriteErrorLogEntry", "NdisReEnumerateProtocolBindings", "NdisIMCopySendPerPacketInfo",
        "NdisIMCopySendCompletePerPacketInfo", "NdisUnchainBufferAtFront",
    },
    "ntoskrnl.exe": {
        "ExAllocatePoolWithTag", "ExFreePoolWithTag", "ExInitializeNPagedLookasideList",
        "ExDeleteNPagedLookasideList", "KeInitializeEvent", "KeSetEvent", "KeWaitForSingleObject",
        "KeDelayExecutionThread", "KeReleaseSemaphore", "KeReadStateSemaphore",
        "PsCreateSystemThread", "PsTerminateSystemThread", "ObReferenceObjectByHandle",
        "ObfDereferenceObject", "ZwOpenKey", "ZwQueryValueKey", "ZwClose", "ExSemaphoreObjectType",
        "SeAccessCheck", "SeLockSubjectContext", "SeUnlockSubjectContext",
        "IoGetFileObjectGenericMapping", "IofCompleteRequest", "RtlCreateSecurityDescriptor",
        "RtlSetDaclSecurityDescriptor", "RtlCreateAcl", "RtlAddAccessAllowedAce",
    },
    "hal.dll": {"KfAcquireSpinLock", "KfReleaseSpinLock"},
}
KERNEL_MODULES = set(REQUIRED)


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = self.pe + 4
        self.machine, nsections, _, _, _, opt_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, coff)
        self.opt = coff + 20
        self.magic = struct.unpack_from("<H", data, self.opt)[0]
        self.entry = struct.unpack_from("<I", data, self.opt + 16)[0]
        self.image_base = struct.unpack_from("<I", data, self.opt + 28)[0]
        self.checksum = struct.unpack_from("<I", data, self.opt + 64)[0]
        self.subsystem = struct.unpack_from("<H", data, self.opt + 68)[0]
        ndirs = struct.unpack_from("<I", data, self.opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", data, self.opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        at = self.opt + opt_size
        for i in range(nsections):
            name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rsize), raw))

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA %x outside every section" % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode()

    def imports(self):
        rva, size = self.dirs[1]
        result = {}
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunk = struct.unpack_from("<IIIII", self.data, at)
            if name == 0:
                break
            dll = self.cstring(name).lower()
            names = set()
            t = self.offset(lookup or thunk)
            while True:
                entry = struct.unpack_from("<I", self.data, t)[0]
                if entry == 0:
                    break
                if not entry & 0x80000000:
                    names.add(self.cstring(entry + 2))
                t += 4
            result.setdefault(dll, set()).update(names)
            at += 20
        return result


def entry_from_map(path):
    """The address of DriverEntry@8 as the linker placed it."""
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"\s+0x([0-9a-fA-F]+)\s+_?DriverEntry@8\s*$", line)
            if m:
                return int(m.group(1), 16)
    return None


def main():
    sys_path, map_path = sys.argv[1], sys.argv[2]
    with open(sys_path, "rb") as f:
        data = f.read()
    image = Image(data)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    check(image.machine == 0x14C, "machine is not i386 (0x%x)" % image.machine)
    check(image.magic == 0x10B, "not a PE32 image")
    check(image.subsystem == 1, "subsystem is not native (%d)" % image.subsystem)
    check(image.checksum == pe_checksum(data, image.opt + 64),
          "PE checksum %08x is not the image's" % image.checksum)
    check(image.dirs[5][1] > 0, "no base relocations")
    entry = entry_from_map(map_path)
    check(entry is not None, "DriverEntry@8 missing from the link map")
    if entry is not None:
        check(image.image_base + image.entry == entry,
              "entry point %08x is not DriverEntry@8 (%08x)" % (image.image_base + image.entry, entry))
    imports = image.imports()
    for dll in imports:
        check(dll in KERNEL_MODULES, "imports from user-mode module %s" % dll)
    for dll, names in REQUIRED.items():
        missing = names - imports.get(dll, set())
        check(not missing, "%s lacks %s" % (dll, ", ".join(sorted(missing))))
    for name, _, _, _ in image.sections:
        check(name not in (".tls", ".CRT"), "section %s needs a C runtime" % name)

    if failures:
        for f in failures:
            print("FAIL:", f)
        return 1
    print("ndisgate.sys: i386, native, entry DriverEntry@8, %d kernel imports" %
          sum(len(v) for v in imports.values()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
