// What the query tools take from their query-argument lines, and the lines
// they add from their findings.
//
// Selection reads ToolArguments.queryArgs (in order) and fills a tool's
// input vector. Generation appends new QueryArgument records to queryArgs,
// after the lines read, in the order each routine states.
//
// Invariants of generation:
// - Values are cut to the lengths given (WWNs to 16 characters) and never
//   beyond ARGS_VALUE_MAX; no line is checked for duplicates.
// - When the record for a line cannot be allocated, that line and the rest
//   of the lines of the same item (port, element, LUN, entry) are left out;
//   when a line cannot be stored in queryArgs, it alone is dropped.
// - Every routine accepts null arguments and then does nothing.
#ifndef QUILL_LINES_H
#define QUILL_LINES_H

#include <cstddef>
#include <cstdint>

#include "assets.h"
#include "vector.h"

// Fabric name of a port logged in to no fabric.
#define LINES_NO_FABRIC "0000000000000000"

// Length of a WWN text and of an INQUIRY product id.
#define LINES_WWN_LEN 16
#define LINES_PRODUCT_LEN 16
// Room for a product id of 16 characters as UTF-8 (text.h), and its NUL.
#define LINES_PRODUCT_SIZE 33

// --- Selecting input ---
// Each routine asks only about lines whose WWN fields it uses are WWNs
// (lines_isWWN, letter case as given). Any other such line gets one
// message on stderr naming the program and the line, e.g.
//   targetscan: "a zzzz," is not a port WWN, skipped
// and is left out of the input (it stays in queryArgs, so -b passes it
// on). A null programName leaves the messages out.

// 16 hexadecimal digits, either case, and nothing else.
bool lines_isWWN(const char* text);

// targetscan and bindscan: the arg1 (adapter port WWN) of every `a` line.
// The input points at the texts inside the arguments; nothing is copied.
void lines_selectAdapterPorts(PtrVector* queryArgs, PtrVector* input, const char* programName);

// switchscan: one new IESpecifier per `i` line (both fields checked),
// adapterPWWN from arg1 and ieWWN from arg2. The input owns them.
void lines_selectIESpecifiers(PtrVector* queryArgs, PtrVector* input, const char* programName);

// unitscan: one new AdapterTarget per `t` line (both fields checked),
// adapterPWWN from arg1 and a targets list holding a copy of arg2. The
// input owns them. Two lines of one adapter port give two records.
void lines_selectAdapterTargets(PtrVector* queryArgs, PtrVector* input, const char* programName);

// --- Generating lines ---

// adapterscan, per port of every adapter: `a` (port WWN, host name), `b`
// (port WWN, OS device name), `A` (port WWN, fabric name) unless the fabric
// name is LINES_NO_FABRIC, `u` (port WWN, state word) and `v` (port WWN,
// speed text).
void lines_generateAdapterLines(PtrVector* queryArgs, const HostAsset* host, PtrVector* adapters);

// targetscan, in three passes: `t` (adapter port, target port) and `r`
// ("adapter port:target port", state word) per visible target of each
// connectivity record, the state as that adapter port sees the target (the
// record's own when it has them, else the FCP target record's; no `r`
// line when neither is known); `f` (target port, trimmed product
// id) per target with a product id; per interconnect element, `i` (the
// adapter port of the first connectivity record of the same fabric, element
// WWN) when there is one, then `s` (element WWN, logical name cut to 255).
void lines_generateTargetLines(PtrVector* queryArgs, const AssetResults* results);

// switchscan, per port of every topology: `p` (element WWN, port WWN), `n`
// (port WWN, physical port number in decimal), then `c` (port WWN, attached
// port WWN) per attached port.
void lines_generateTopologyLines(PtrVector* queryArgs, PtrVector* topologies);

// unitscan, per LUN with a LUID: `l` (target port, LUID), `L` (LUID,
// capacity text), `F` (LUID, LUN key). A LUN without a LUID gives `L` (LUN
// key, capacity text) alone, so that its capacity stays with it.
void lines_generateLunLines(PtrVector* queryArgs, PtrVector* lunInfos);

// bindscan, per entry of every mapping: `P` (LUN key, OS device name) and
// `x` (adapter port WWN, OS device name). Where queryArgs holds `t` lines
// for the mapping's adapter port, an entry whose target port has no `t`
// line for that port gets no `x` line: a library without per-port
// mappings gives every port the whole adapter's entries, and the port
// cannot reach the other ports' targets. WWNs compare without regard to
// letter case.
void lines_generateMappingLines(PtrVector* queryArgs, PtrVector* mappings);

// --- Texts ---

// The word of a port state code of the FC-HBA library: "online",
// "offline", "bypassed", "diagnostics", "linkdown", "error", "loopback",
// "unknown"; a code not in that table as its decimal number. Writes into
// dst (size bytes, always ended) and returns dst.
char* lines_formatPortState(char* dst, size_t size, uint32_t state);

// The text of a port speed code as the reports show it ("8 Gbit/sec"); a
// code not in the speed table as its decimal number. Returns dst.
char* lines_formatPortSpeed(char* dst, size_t size, uint32_t speed);

#endif
