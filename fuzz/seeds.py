#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small, well-formed examples of each input (request heads and
bodies, query-argument lines, device answer scripts of the fake FC-HBA
library, see fake_hbaapi.h) from which the fuzzer mutates. The files are
kept in the repository; run this again after changing it. The files named
by their hash were added from fuzzing runs, keeping only inputs that reach
new code:  build-fuzz/TARGET -merge=1 fuzz/corpus/TARGET build-fuzz/corpus/TARGET
"""
import os
import struct
import sys

TOP = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(TOP, "corpus")


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# --- Requests -------------------------------------------------------------

A = 'AdapterPWWN="1000000000000001"'
QUERIES = {
    "hba": "<HBA.QUERY/>",
    "asset": '<HBA.ASSET.QUERY><HBA.SPECIFIER PortWWN="1000000000000001"/></HBA.ASSET.QUERY>',
    "lun": '<LUN.QUERY><TARGET.SPECIFIER %s TargetPWWN="5000000000000001"/>'
           '<TARGET.SPECIFIER %s TargetPWWN="5000000000000002"/></LUN.QUERY>' % (A, A),
    "topology": '<IE.TOPOLOGY.QUERY><TARGET.SPECIFIER %s TargetPWWN="1000000000000abc"/>'
                '</IE.TOPOLOGY.QUERY>' % A,
    "mapping": '<TARGET.MAPPING.QUERY><HBA.SPECIFIER PortWWN="1000000000000001"/></TARGET.MAPPING.QUERY>',
    "inquiry": '<INQUIRY.QUERY><LUN.SPECIFIER %s TargetPWWN="5000000000000001" FcpLunId="0x10">'
               '<INQUIRY.SPECIFIER Evpd="TRUE" PageCode="131" Length="1000"/></LUN.SPECIFIER>'
               '</INQUIRY.QUERY>' % A,
}


def request(body):
    return '<?xml version="1.0"?>\r\n<QUILL.REQUEST>\r\n' + body + "\r\n</QUILL.REQUEST>\r\n"


BODIES = {k: request(v) for k, v in QUERIES.items()}
BODIES["two"] = request(QUERIES["hba"] + QUERIES["lun"])
BODIES["misplaced"] = request('<HBA.SPECIFIER PortWWN="1"/>' + QUERIES["hba"])
BODIES["lowercase"] = request("<hba.query></hba.query>")
BODIES["laughs"] = ('<?xml version="1.0"?><!DOCTYPE q [<!ENTITY a "aaaaaaaaaa">'
                    '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>'
                    '<QUILL.REQUEST><HBA.QUERY x="&c;"/></QUILL.REQUEST>')
BODIES["deep"] = "<QUILL.REQUEST>" + "<x>" * 200 + QUERIES["hba"] + "</x>" * 200 + "</QUILL.REQUEST>"


def post(body, uri="/"):
    return "POST %s HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n%s" % (uri, len(body), body)


def requests():
    heads = {
        "get": "GET / HTTP/1.0\r\n\r\n",
        "get_html": "get /html HTTP/1.0\nHost: agent\nAccept: */*\n\n",
        "post_head": "POST / HTTP/1.0\r\nContent-Length: 120\r\n\r\n",
        "continuation": "GET / HTTP/1.0\r\nX-Long: one\r\n two\r\n  three\r\n\r\n",
        "no_colon": "GET  /   HTTP/1.0  extra\r\nno colon here\r\n\r\n",
        "head": "HEAD / HTTP/1.0\r\n\r\n",
        "cut": "POST / HTTP/1.0\r\nContent-Len",
    }
    for name, text in heads.items():
        write("fuzz_http_head", name, text)
        write("fuzz_connection", name, text)
    for name, body in BODIES.items():
        write("fuzz_unmarshall", name, b"\x00\x00" + body.encode())
        write("fuzz_connection", "post_" + name, post(body, "/html" if name == "hba" else "/"))
    write("fuzz_unmarshall", "short", b"\x01\x80" + BODIES["lun"].encode())
    write("fuzz_unmarshall", "long", b"\x02\x10" + BODIES["asset"].encode())
    write("fuzz_connection", "bad_length", "POST / HTTP/1.0\r\nContent-Length: -5\r\n\r\n<x/>")
    write("fuzz_connection", "huge_length", "POST / HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n")


# --- Query-argument lines -------------------------------------------------

def lines():
    fixture = os.path.join(TOP, "..", "tests", "tools", "fixtures", "pathview", "san.in")
    with open(fixture, "rb") as f:
        san = f.read()
    small = (b"a 1000000000000001,host\nb 1000000000000001,/sys/class/fc_host/host1\n"
             b"t 1000000000000001,5000000000000001\nf 5000000000000001,ARRAY\n"
             b"l 5000000000000001,600a0980\nL 600a0980,(1.00 GB)\n"
             b"F 600a0980,5000000000000001:0000000000000000\n"
             b"P 5000000000000001:0000000000000000,/dev/sda\nx 1000000000000001,/dev/sda\n"
             b"i 1000000000000001,1000000000000011\ns 1000000000000011,core\n"
             b"S 1000000000000011,2000000000000002\np 1000000000000011,2000000000000001\n"
             b"n 2000000000000001,3\nc 2000000000000001,1000000000000001\n")
    odd = b"a\n,\nz x,y\nq\r\na  spaced , value \r\nb" + b"v" * 300 + b"," + b"w" * 300 + b"\n"
    for target in ("fuzz_args", "fuzz_pathview", "fuzz_pv_json"):
        write(target, "san", san)
        write(target, "small", small)
        write(target, "odd", odd)


# --- Device answer scripts (fake_hbaapi.h) ---------------------------------

def rec(data=b"", sel=0):
    return bytes([sel]) + struct.pack(">H", len(data)) + data


def check(sense, data=b""):
    return rec(data, 160) + bytes([len(sense)]) + sense


def ct(payload, accept=True):
    header = bytes([1, 0, 0, 0, 0xFA, 0x01, 0, 0, 0x80, 0x02, 0, 0, 0, 0, 0, 0]) if accept else bytes(16)
    return bytes([0, 1 if accept else 0]) + struct.pack(">H", 16 + len(payload)) + header + payload


def mapping(count, data=b"", sel=0):
    return bytes([sel]) + struct.pack(">I", count) + struct.pack(">H", len(data)) + data


ILLEGAL = bytes([0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0])


def lun_list(*luns):
    return struct.pack(">I", 8 * len(luns)) + bytes(4) + b"".join(struct.pack(">Q", l) for l in luns)


def devid_page(devtype=0, wren_ip=None):
    desc = bytes([0x01, 0x03, 0x00, 0x08]) + bytes([0x50, 0x0a, 0x09, 0x80, 0, 0, 0, 0x01])
    if wren_ip is not None:
        desc += bytes([0x01, 0x09, 0x00, 0x14, 0x11]) + bytes(15) + bytes(wren_ip)
    return bytes([devtype, 0x83]) + struct.pack(">H", len(desc)) + desc


def std_inquiry(product, length=36, extra=b""):
    data = bytes([0, 0, 5, 2, length - 5, 0, 0, 0]) + b"QUILLSIM" + product.ljust(16).encode() + b"0001" + extra
    return data[:length]


def port_attributes(wwn):
    return struct.pack(">Q", wwn | 0x2000000000000000) + struct.pack(">Q", wwn)


def lun_scripts():
    page = devid_page()
    per_lun = rec(page[:4]) + rec(page) + rec(bytes([0, 0, 0xFF, 0xFF, 0, 0, 2, 0]))
    s = b"\x00" + rec(lun_list(0)[:16]) + rec(lun_list(0, 1)) + per_lun + per_lun
    s += check(ILLEGAL) + rec(page[:4]) + rec(devid_page(0x0D))
    write("fuzz_lun_query", "two_targets", s)
    write("fuzz_lun_query", "probe_fails", b"\x00" + rec(sel=0xD2) + rec(sel=0xD2))
    write("fuzz_lun_query", "list_shrinks", b"\x00" + rec(lun_list(0, 1, 2)[:16]) + rec(lun_list(0)))


def asset_scripts():
    target = 0x5000000000000001
    head = b"\x01" + rec(port_attributes(target)) + rec(lun_list(0)[:16]) + rec(lun_list(0))
    giel = ct(struct.pack(">I", 1) + struct.pack(">Q", 0x1000000000000011) + bytes([0, 0, 0, 1]))
    per_ie = (ct(struct.pack(">I", 1)) + ct(struct.pack(">I", 0xFFFC01)) + ct(struct.pack(">Q", 0x2000000000000011))
              + ct(bytes([4]) + b"core" + bytes(3)) + ct(struct.pack(">I", 1) + b"10.0.0.9".ljust(256, b"\0"))
              + ct(bytes([8]) + b"QUILLSW\0" + bytes([4]) + b"SW1\0" + bytes([4]) + b"1.0\0"))
    fabric = giel + per_ie
    rnid = bytearray(76)
    rnid[24:40] = b"LARK-SYSTEM-0001"
    rnid[68:72] = bytes([10, 0, 0, 5])
    rnid[74:76] = bytes([0x80, 0x00])
    families = {
        "lark": rec(std_inquiry("LARK")) + rec(bytes(rnid)),
        "finch": rec(std_inquiry("FINCH")) + rec(bytes(76)),
        "kestrel": rec(std_inquiry("KESTREL")) + rec(bytes([0, 0xD1, 0, 16]) + b"10.1.2.3".ljust(16))
                   + rec(bytes([0, 0xD0, 0, 12]) + bytes(range(1, 13))),
        "wren": rec(std_inquiry("WREN 2200")) + rec(devid_page(wren_ip=[192, 168, 0, 7])[:4])
                + rec(devid_page(wren_ip=[192, 168, 0, 7])),
        "plum": rec(std_inquiry("PLUM-7")) + rec(std_inquiry("PLUM-7", 44, b"SYS00042")),
        "check": check(ILLEGAL),
    }
    for name, answers in families.items():
        write("fuzz_asset_query", name, head + answers + fabric)


def topology_scripts():
    ports = [0x2000000000000001, 0x2000000000000002]
    gpl = ct(struct.pack(">I", len(ports)) + b"".join(struct.pack(">Q", p) + bytes([0, 0, 7, 3]) for p in ports))
    per_port = b""
    for n, p in enumerate(ports):
        per_port += ct(struct.pack(">I", n + 1)) + ct(bytes([0x81, 0, 0, 1]) + bytes(4))
        per_port += ct(struct.pack(">I", 1) + bytes([0, 0, 0, 1]) + struct.pack(">Q", 0x1000000000000001 + n))
    write("fuzz_topology_query", "two_ports", b"\x00" + gpl + per_port)
    write("fuzz_topology_query", "reject", b"\x00" + ct(b"", accept=False))


def mapping_entry(name, lun, size):
    entry = name.encode().ljust(256, b"\0") + struct.pack("<III", 0, 1, lun)
    entry += struct.pack("<I", 0x010203) + bytes(4) + struct.pack(">Q", 0x2000000000000001)
    entry += struct.pack(">Q", 0x5000000000000001) + struct.pack(">Q", lun << 48)
    return entry.ljust(size, b"\0")


def mapping_scripts():
    v2 = b"".join(mapping_entry("/dev/sd" + c, i, 560) for i, c in enumerate("abc"))
    v1 = b"".join(mapping_entry("/dev/sd" + c, i, 304) for i, c in enumerate("ab"))
    write("fuzz_mapping_query", "more_data", b"\x00" + mapping(3, sel=0xD7) + mapping(3, v2))
    write("fuzz_mapping_query", "fallback", b"\x00" + mapping(0, sel=0xD2) + mapping(2, v1))


def other_scripts():
    page = devid_page()
    write("fuzz_inquiry_query", "pages", b"\x00" + rec(page) + rec(std_inquiry("VIRTUAL DISK", 96)))
    write("fuzz_inquiry_query", "check", b"\x00" + check(ILLEGAL) + check(ILLEGAL) + rec(b"\x00" * 96))
    stats = b"".join(struct.pack("<q", v) for v in (100, 2, 3, 4, 5, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0))
    write("fuzz_hba_query", "statistics", b"\x00" + rec(stats))
    write("fuzz_hba_query", "unsupported", b"\x00" + rec(sel=0xD8))


# Seeds as long as the device targets' largest input (8192 bytes), so that
# the fake library lets their counts pass the discovery bounds of 65,536
# (fake_hbaapi.h): the rest of the script is one last record.
BOUND_LENGTH = 8192
HUGE_LIST = struct.pack(">I", 0xFFFFFFF8) + bytes(4)


def padded(script):
    return script + rec(bytes(BOUND_LENGTH - len(script) - 3))


def bound_scripts():
    # REPORT LUNS naming 536 million LUNs: the first 65,536 are read.
    luns = b"\x00" + rec(HUGE_LIST + bytes(8)) + rec(HUGE_LIST + lun_list(0, 1)[8:])
    write("fuzz_lun_query", "bound_luns", padded(luns))
    target = 0x5000000000000001
    asset = b"\x01" + rec(port_attributes(target)) + rec(HUGE_LIST + bytes(8)) + rec(HUGE_LIST)
    write("fuzz_asset_query", "bound_luns", padded(asset))
    # Sixteen switch ports, each attached to as many ports as a GAPNL
    # answer holds: the run's 65,536 attached ports are passed.
    ports = 16
    gpl = ct(struct.pack(">I", ports) + b"".join(struct.pack(">Q", 0x2000000000000001 + n) + bytes([0, 0, 7, 3])
                                           for n in range(ports)))
    per_port = (ct(struct.pack(">I", 1)) + ct(bytes([0x81, 0, 0, 1]) + bytes(4))
                + ct(struct.pack(">I", 0xFFFFFFFF)))
    write("fuzz_topology_query", "bound_attached", padded(b"\x00" + gpl + per_port * ports))
    # A mapping count of four billion, as the library's 65,536 entries.
    write("fuzz_mapping_query", "bound_entries",
          padded(b"\x00" + mapping(0xFFFFFFFF, sel=0xD7) + mapping(0xFFFFFFFF, mapping_entry("/dev/sda", 0, 560))))


def main():
    requests()
    lines()
    lun_scripts()
    asset_scripts()
    topology_scripts()
    mapping_scripts()
    other_scripts()
    bound_scripts()
    return 0


if __name__ == "__main__":
    sys.exit(main())
