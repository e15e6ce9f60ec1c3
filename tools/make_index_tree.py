#!/usr/bin/env python3
"""Builds an update index tree, as the update server and local sources carry it.

    make_index_tree.py SOURCE OUTPUT [options]

SOURCE is a folder of files or a JSON tree description (see below). Every folder
becomes an index node: a folder with sub-folders is an inner node whose [info]
names its children (p0, p1, ... in name order, each ending in '/') with their
digests (m0, m1, ...); a folder with files only is a leaf with one section per
file. Each node gets index.txt and its zlib form index.dat; each file is stored
under its server name (SFN) in the encoding ET, next to the leaf's index (or
below it, in RP).

Keys written per file: FN, FS, SFS, C (CRC-32 of the file, unsigned decimal),
Ver, CV, ET, SFN and whatever the metadata adds (FU, NUA, Rb, UR, SNR, RP, SDF,
LP, AV, FT, Comment1.., OldVersion, UF). A PE file with a version resource gets
its file version as Ver and CV 0; other files get CV 3 (CRC only).

Metadata (--meta FILE, or the "meta" member of a JSON description):
  {
    "encoding": "auto" | "ascii" | "utf16" | any Python codec (e.g. "gbk"),
    "defaults": {"ET": 2, ...},                  keys for every file
    "files":    {"bin/Rivlox.exe": {"Ver": "2.0.0.1", "UR": 1, "LP": "%P%"}},
    "nodes":    {"": {"comment": {"Readme": "a#b", "NewUpdateSelfFirstFlag": 1},
                      "info": {"c": 3},          overrides of [info]
                      "sections": {"Item0": {"Caption": "..."}},
                      "raw": "text appended to index.txt"}}
  }
A key given the value null is left out; a file's "section" names its section
(default: its file name) and "comments" lists its Comment1, Comment2, ... lines.
A file is refused when the updater would not offer it: an empty file, a name with a
leading or trailing blank (read back without it), or a section name it reads
otherwise (info, COMMENT, ITEM... longer than four characters, more than 99
characters, a ']', a leading or trailing blank, or a name already used in the leaf,
ignoring case).
A node's "text" replaces its whole index text. Node paths are relative folders
ending in '/' ("" is the root). "top_name", "local_copies" and "plain_et0" stand for
the options of the same names.

JSON tree description: {"meta": {...}, "tree": {"bin/": {"a.dll": {"text": "A"}}}}
Names ending in '/' are folders; a file is {"text": "..."}, {"hex": "00ff"},
{"size": n} (n deterministic bytes) or {"copy": "path"} (relative to --base,
default the description's folder).

The XOR byte of ET 0 and 1 is read from the engine's header (--xor-header), the
one place that holds it. The download page takes an ET 0 file as it comes, without
the XOR of the decoder table; --plain-et0 stores ET 0 files that way.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_XOR_HEADER = os.path.join(HERE, "..", "updater", "engine", "xor_key.h")

XHTML_HEADER = (
    '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
    '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">'
    '<html xmlns="http://www.w3.org/1999/xhtml">'
    '<head><meta http-equiv="Content-Type" content="text/html; charset=GB2312" />'
    "<title>Solvanta Update File</title>"
    '<meta name="keywords" content="Solvanta Update File" />'
    '<meta name="description" content="Solvanta Update File" />'
    "</head><body><span>"
).encode("ascii")
XHTML_TRAILER = b"</span></body></html>"
assert len(XHTML_HEADER) == 407 and len(XHTML_TRAILER) == 21

SERVER_SUFFIX = {0: ".x", 1: ".x", 2: ".z", 3: ".b64", 4: ".htm"}

# Key order of a file section (the order the updater reads them in).
KEY_ORDER = ["UF", "FU", "NUA", "ET", "FN", "FS", "SFS", "CV", "Ver", "C", "SFN", "Rb",
             "UR", "SNR", "RP", "SDF", "LP", "AV"]


class ToolError(Exception):
    pass


def read_xor_byte(header):
    with open(header, "r", encoding="utf-8") as f:
        m = re.search(r"kServerXorByte\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)", f.read())
    if not m:
        raise ToolError("no kServerXorByte in %s" % header)
    value = int(m.group(1), 0)
    if not 0 <= value <= 255:
        raise ToolError("kServerXorByte out of range in %s" % header)
    return value


def encode(data, et, xor_byte):
    if et in (0, 1):
        return bytes(b ^ xor_byte for b in data)
    if et == 2:
        return zlib.compress(data, 9)
    if et == 3:
        return base64.b64encode(data)
    if et == 4:
        return XHTML_HEADER + base64.b64encode(data) + XHTML_TRAILER
    raise ToolError("unknown ET %r" % et)


def pe_file_version(data):
    """dwFileVersionMS/LS of a PE file's version resource as "a.b.c.d", or None."""
    if data[:2] != b"MZ" or len(data) < 64:
        return None
    pe = struct.unpack_from("<I", data, 60)[0]
    if pe + 4 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        return None
    marker = "VS_VERSION_INFO".encode("utf-16-le")
    at = data.find(marker)
    if at < 0:
        return None
    sig = data.find(b"\xbd\x04\xef\xfe", at)
    if sig < 0 or sig + 16 > len(data):
        return None
    ms, ls = struct.unpack_from("<II", data, sig + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def md5_upper(data):
    return hashlib.md5(data).hexdigest().upper()


def child_digest(index_txt_bytes, name="index.txt"):
    """The digest a parent keeps as m{n} for its child's index.txt."""
    text = (md5_upper(index_txt_bytes) + name).lower().encode("ascii")
    return hashlib.md5(text).hexdigest()


# --- the source model ----------------------------------------------------------

class Node:
    def __init__(self):
        self.children = {}  # name -> Node
        self.files = {}     # name -> bytes


def load_folder(path):
    node = Node()
    for name in sorted(os.listdir(path), key=lambda s: (s.lower(), s)):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            node.children[name] = load_folder(full)
        elif os.path.isfile(full):
            with open(full, "rb") as f:
                node.files[name] = f.read()
    return node


def file_content(entry, base):
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    if "size" in entry:
        n = int(entry["size"])
        seed = entry.get("seed", 1)
        out = bytearray()
        x = seed & 0xFFFFFFFF or 1
        for _ in range(n):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            out.append((x >> 16) & 0xFF)
        return bytes(out)
    if "copy" in entry:
        with open(os.path.join(base, entry["copy"]), "rb") as f:
            return f.read()
    raise ToolError("file entry without text, hex, size or copy: %r" % entry)


def load_description(tree, base):
    node = Node()
    for name, value in tree.items():
        if name.endswith("/"):
            node.children[name[:-1]] = load_description(value, base)
        else:
            node.files[name] = file_content(value, base)
    return node


# --- writing ---------------------------------------------------------------------

def ini_text(sections):
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        for k, v in keys:
            lines.append("%s=%s" % (k, v))
        lines.append("")
    return "\r\n".join(lines)


def encode_text(text, encoding):
    if encoding == "auto":
        try:
            return text.encode("ascii")
        except UnicodeEncodeError:
            encoding = "utf16"
    if encoding == "utf16":
        return b"\xff\xfe" + text.encode("utf-16-le")
    return text.encode(encoding)


def value_text(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    return str(v)


BLANKS = " \t"


def section_problem(name):
    """Why the updater would not read a file section of this name as an item, or None."""
    low = name.lower()
    if not name:
        return "an empty section name"
    if len(name) > 99:
        return "a section name longer than 99 characters is cut, and the item is lost"
    if low in ("info", "comment"):
        return "[%s] is a control section of the index" % name
    if len(name) > 4 and low.startswith("item"):
        return "a section name longer than four characters that starts with ITEM is a patch-note marker"
    if any(c in name for c in "]\r\n"):
        return "a ']' or a line break cannot stand in a section name"
    if name != name.strip(BLANKS):
        return "the profile functions read a section name without its leading and trailing blanks"
    return None


def file_name_problem(name):
    """Why the updater could not fetch a file of this name, or None."""
    if name != name.strip(BLANKS):
        # FN= " lead.txt" is read back as "lead.txt": the updater asks for a file that
        # does not exist.
        return ("a name with a leading or trailing blank is read back without it (FN), "
                "so the updater would ask for another file; rename the file")
    return None


def is_inside(base, rel):
    full = os.path.normpath(os.path.join(base, rel))
    return full == base or full.startswith(base + os.sep)


class Builder:
    def __init__(self, output, meta, xor_byte, write_txt, top_name, et_default, local_copies,
                 plain_et0=False):
        self.output = os.path.abspath(output)
        self.meta = meta
        self.xor_byte = xor_byte
        self.write_txt = write_txt
        self.top_name = meta.get("top_name", top_name)
        self.local_copies = local_copies or bool(meta.get("local_copies"))
        self.plain_et0 = plain_et0 or bool(meta.get("plain_et0"))
        self.defaults = dict(meta.get("defaults", {}))
        if et_default is not None:
            self.defaults.setdefault("ET", et_default)
        self.files_meta = meta.get("files", {})
        self.nodes_meta = meta.get("nodes", {})
        self.encoding = meta.get("encoding", "auto")
        self.used_file_meta = set()

    def node_meta(self, rel):
        return self.nodes_meta.get(rel, {})

    def build(self, node, rel=""):
        """Writes the node and returns the bytes of its index.txt."""
        folder = os.path.join(self.output, *[p for p in rel.split("/") if p])
        os.makedirs(folder, exist_ok=True)
        nm = self.node_meta(rel)
        sections = []
        if node.children and node.files:
            raise ToolError("node %r holds both files and folders" % (rel or "/"))
        info = []
        if node.children:
            names = sorted(node.children, key=lambda s: (s.lower(), s))
            info.append(("c", str(len(names))))
            digests = []
            for n, name in enumerate(names):
                child_rel = rel + name + "/"
                txt = self.build(node.children[name], child_rel)
                digests.append(child_digest(txt))
                info.append(("p%d" % n, name + "/"))
            for n, d in enumerate(digests):
                info.append(("m%d" % n, d))
        else:
            info.append(("c", "0"))
        overrides = nm.get("info", {})
        info = [(k, v) for k, v in info if k not in overrides]
        info += [(k, value_text(v)) for k, v in overrides.items() if v is not None]
        sections.append(("info", info))

        comment = []
        if rel == "":
            comment += list(self.meta.get("comment", {}).items())
        if not node.children:
            comment.append(("UpdateItemCount", len(node.files)))
        given = nm.get("comment", {})
        comment = [(k, v) for k, v in comment if k not in given]
        comment += list(given.items())
        comment = [(k, value_text(v)) for k, v in comment if v is not None]
        if comment:
            sections.append(("COMMENT", comment))

        seen = {}
        for name in sorted(node.files, key=lambda s: (s.lower(), s)):
            problem = file_name_problem(name)
            if problem:
                raise ToolError("%s%s: %s" % (rel, name, problem))
            section = self.file_section(rel, folder, name, node.files[name])
            problem = section_problem(section[0])
            if problem is None and section[0].lower() in seen:
                problem = "section [%s] again (the updater compares names without case)" % section[0]
            if problem:
                raise ToolError('%s%s: %s; give the file another "section" in the metadata'
                                % (rel, name, problem))
            if not node.files[name]:
                raise ToolError("%s%s: an empty file (the updater skips items of size 0)"
                                % (rel, name))
            seen[section[0].lower()] = name
            sections.append(section)

        for name, keys in nm.get("sections", {}).items():
            sections.append((name, [(k, value_text(v)) for k, v in keys.items() if v is not None]))

        text = ini_text(sections) + nm.get("raw", "")
        if "text" in nm:
            text = nm["text"]
        data = encode_text(text, nm.get("encoding", self.encoding))
        txt_name = self.top_name if rel == "" else "index.txt"
        if self.write_txt or txt_name != "index.txt":
            with open(os.path.join(folder, txt_name), "wb") as f:
                f.write(data)
        if txt_name == "index.txt":
            with open(os.path.join(folder, "index.dat"), "wb") as f:
                f.write(zlib.compress(data, 9))
        return data

    def file_section(self, rel, folder, name, data):
        key = rel + name
        fm = dict(self.defaults)
        fm.update(self.files_meta.get(key, {}))
        self.used_file_meta.add(key)
        section = fm.pop("section", name)
        comments = fm.pop("comments", [])
        et = int(fm.get("ET", 2))
        if et not in SERVER_SUFFIX:
            stored = encode(data, 2, self.xor_byte)
        elif et == 0 and self.plain_et0:
            stored = data
        else:
            stored = encode(data, et, self.xor_byte)
        ver = pe_file_version(data)
        keys = {
            "ET": et,
            "FN": name,
            "FS": len(data),
            "SFS": len(stored),
            "CV": 0 if ver else 3,
            "Ver": ver or "",
            "C": zlib.crc32(data) & 0xFFFFFFFF,
            "SFN": name + SERVER_SUFFIX.get(et, ".z"),
        }
        keys.update(fm)
        ordered = [(k, keys[k]) for k in KEY_ORDER if k in keys]
        ordered += [(k, v) for k, v in keys.items() if k not in KEY_ORDER]
        ordered += [("Comment%d" % (i + 1), c) for i, c in enumerate(comments)]
        ordered = [(k, value_text(v)) for k, v in ordered
                   if v is not None and value_text(v) != ""]

        # The stored file lies where the updater fetches it: the leaf's folder + RP.
        rp = str(keys.get("RP") or "")
        if rp == ".":
            rp = ""
        sfn = str(keys.get("SFN") or "")
        target_dir = os.path.join(folder, rp.replace("\\", "/")) if rp else folder
        stores = [(sfn, stored)]
        if self.local_copies:
            stores.append((str(keys.get("FN") or ""), data))
        for stored_name, content in stores:
            stored_name = stored_name.replace("\\", "/")
            target = os.path.normpath(os.path.join(target_dir, stored_name))
            if not stored_name or ":" in rp + stored_name or not is_inside(self.output, target):
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(content)
        return (section, ordered)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("source", help="folder of files, or a JSON tree description")
    ap.add_argument("output", help="folder that receives the index tree")
    ap.add_argument("--meta", help="JSON metadata (keys, comments, node overrides)")
    ap.add_argument("--base", help="folder for 'copy' entries of a JSON description")
    ap.add_argument("--et", type=int, help="default encoding type (2 when not given)")
    ap.add_argument("--xor-header", default=DEFAULT_XOR_HEADER,
                    help="header holding kServerXorByte (default: the engine's)")
    ap.add_argument("--no-txt", action="store_true",
                    help="write only index.dat per node (the server's form)")
    ap.add_argument("--top-name", default="index.txt",
                    help="name of the root's index text (e.g. indexengine.txt)")
    ap.add_argument("--local-copies", action="store_true",
                    help="also store every file under its own name (FN), as a local "
                         "update folder carries it")
    ap.add_argument("--plain-et0", action="store_true",
                    help="store ET 0 files unchanged, as the download page takes them")
    args = ap.parse_args(argv)

    try:
        meta = {}
        if args.source.lower().endswith(".json"):
            with open(args.source, "r", encoding="utf-8") as f:
                desc = json.load(f)
            base = args.base or os.path.dirname(os.path.abspath(args.source))
            root = load_description(desc.get("tree", {}), base)
            meta = desc.get("meta", {})
        elif os.path.isdir(args.source):
            root = load_folder(args.source)
        else:
            raise ToolError("source %s is neither a folder nor a .json description" % args.source)
        if args.meta:
            with open(args.meta, "r", encoding="utf-8") as f:
                extra = json.load(f)
            for k, v in extra.items():
                if isinstance(v, dict) and isinstance(meta.get(k), dict):
                    meta[k].update(v)
                else:
                    meta[k] = v
        xor_byte = read_xor_byte(args.xor_header)
        builder = Builder(args.output, meta, xor_byte, not args.no_txt, args.top_name, args.et,
                          args.local_copies, args.plain_et0)
        builder.build(root)
        unused = sorted(set(builder.files_meta) - builder.used_file_meta)
        if unused:
            raise ToolError("metadata names files that are not in the tree: %s" % ", ".join(unused))
    except (ToolError, OSError, ValueError) as e:
        print("make_index_tree: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
