// Input selection from query-argument lines, and the lines of findings.
#include "lines.h"
#include "lines_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "args.h"
#include "htable.h"
#include "lunCapacity.h"
#include "lines_tables.h"
#include "text.h"

namespace {

// Result of adding one line.
enum AddResult {
    LINE_ADDED = 0,
    // The record was made but the list could not take it. Callers compare only with
    // LINE_NO_RECORD, so after this result they carry on with the item's next line just as after
    // LINE_ADDED.
    LINE_DROPPED = 1,   // not stored; the item's other lines may follow
    LINE_NO_RECORD = 2, // no record: leave out the rest of the item
};

// The first `max` characters at most of a text (null: empty).
std::string_view cut(const char* text, size_t max)
{
    // strnlen looks at no more than max bytes, so a fixed-size field that is full and has no NUL
    // can be passed as long as max is its length.
    return text != nullptr ? std::string_view(text, strnlen(text, max)) : std::string_view();
}

// A value under the text rule (text.h), cut to `max` bytes before a whole
// character; printable ASCII, the common case, is taken as it is.
std::string_view ruled(const char* text, size_t max, char (&buf)[ARGS_VALUE_MAX + 1])
{
    // The view returned here points either into the caller's text or into buf, so both must stay
    // alive until the value has been copied.
    std::string_view v = cut(text, max);
    for (char c : v) {
        if (c < 0x20 || c > 0x7E) {
            // The whole text goes in, not the cut view, so that the cut can fall before a whole
            // character. The size counts the NUL: a max of 255 gives 256, and 256 gives 257, which
            // is all of buf.
            size_t n = textCleanInto(std::string_view(text), buf, std::min<size_t>(max, ARGS_VALUE_MAX) + 1);
            return std::string_view(buf, n);
        }
    }
    return v;
}

// The second value of a line is a text of some device, adapter or host
// and goes in under the text rule; the first is always an identifier.
AddResult addLine(PtrVector* queryArgs, int type, const char* arg1, size_t max1, const char* arg2,
                  size_t max2 = ARGS_VALUE_MAX)
{
    // Scratch space for a cleaned second value. It may end with this call because
    // args_makeQueryArgument copies both values into the new record.
    char clean[ARGS_VALUE_MAX + 1];
    QueryArgument* qa = args_makeQueryArgument(type, cut(arg1, max1), ruled(arg2, max2, clean));
    if (qa == nullptr)
        return LINE_NO_RECORD;
    if (vectorAppend(queryArgs, qa) == nullptr) {
        // The list did not take the record, so it still belongs to this function and has to be
        // freed here.
        args_destroyQueryArgument(qa);
        return LINE_DROPPED;
    }
    return LINE_ADDED;
}

// Calls fn(arg) for every argument of this type, in order.
template <typename Fn>
void forEachArg(PtrVector* queryArgs, int type, Fn fn)
{
    // The size is read once, so a line that fn appended to this same list would not be visited.
    unsigned n = vectorSize(queryArgs);
    for (unsigned i = 0; i < n; i++) {
        QueryArgument* qa = vectorAt<QueryArgument>(queryArgs, i);
        if (qa != nullptr && qa->type == type)
            fn(qa);
    }
}

} // namespace

// ---- Selecting input --------------------------------------------------------

bool lines_isWWN(const char* text)
{
    // True only for exactly LINES_WWN_LEN hexadecimal digits in either case. Spellings with colons
    // or a 0x prefix fail here; lines that were read in already had such WWNs rewritten as plain
    // digits.
    if (text == nullptr)
        return false;
    size_t n = 0;
    // The length test comes first, so the scan gives up at the first character too many instead of
    // running through a long text.
    for (; text[n] != '\0'; n++)
        if (n >= LINES_WWN_LEN || !isxdigit(static_cast<unsigned char>(text[n])))
            return false;
    return n == LINES_WWN_LEN;
}

namespace {

// True when the fields of a line that a tool asks about are WWNs; else one
// message naming the program and the line (the line is not asked, and is
// still passed on with -b).
bool wwnFieldsOk(const char* programName, const QueryArgument* qa, bool checkArg2, const char* arg2Kind)
{
    // kind stays null when the line is good. The first field is tested first, so a line with two
    // bad fields gets one message, about the first. The second field counts only when checkArg2 is
    // set.
    const char* kind =
        !lines_isWWN(qa->arg1) ? "a port WWN" : (checkArg2 && !lines_isWWN(qa->arg2) ? arg2Kind : nullptr);
    if (kind == nullptr)
        return true;
    // A null programName silences the message, but the line is still refused.
    if (programName != nullptr)
        args_message("%s: \"%c %s,%s\" is not %s, skipped\n", programName, args_letterOfType(qa->type),
                     qa->arg1, qa->arg2, kind);
    return false;
}

} // namespace

// Puts the first value of each good `a` line into input without copying it. The pointers lead into
// the records of queryArgs, so those records must outlive input, and input must not free its
// elements.
void lines_selectAdapterPorts(PtrVector* queryArgs, PtrVector* input, const char* programName)
{
    if (queryArgs == nullptr || input == nullptr)
        return;
    forEachArg(queryArgs, ARGS_QA_ADAPTER, [input, programName](QueryArgument* qa) {
        // The input is read only; the vector just holds untyped pointers.
        if (wwnFieldsOk(programName, qa, false, nullptr))
            vectorAppend(input, const_cast<char*>(qa->arg1));
    });
}

// Makes one IESpecifier for each good `i` line. Both WWNs are copied, so unlike the adapter port
// selection the result does not depend on the lines staying alive.
void lines_selectIESpecifiers(PtrVector* queryArgs, PtrVector* input, const char* programName)
{
    if (queryArgs == nullptr || input == nullptr)
        return;
    forEachArg(queryArgs, ARGS_QA_IE, [input, programName](QueryArgument* qa) {
        if (!wwnFieldsOk(programName, qa, true, "an interconnect element WWN"))
            return;
        IESpecifier* specifier = fca_createIESpecifier();
        if (specifier == nullptr)
            return;
        textCopy(specifier->adapterPWWN, FCA_WWN_TEXT_SIZE, qa->arg1);
        textCopy(specifier->ieWWN, FCA_WWN_TEXT_SIZE, qa->arg2);
        // Once appended, the specifier belongs to input; if the append fails, nothing else points
        // to it and it is destroyed here.
        if (vectorAppend(input, specifier) == nullptr)
            fca_destroyIESpecifier(specifier);
    });
}

// Each good `t` line becomes its own AdapterTarget holding a single target. Lines for the same
// adapter port are not merged: two of them give two records.
void lines_selectAdapterTargets(PtrVector* queryArgs, PtrVector* input, const char* programName)
{
    if (queryArgs == nullptr || input == nullptr)
        return;
    forEachArg(queryArgs, ARGS_QA_TARGET, [input, programName](QueryArgument* qa) {
        if (!wwnFieldsOk(programName, qa, true, "a port WWN"))
            return;
        AdapterTarget* at = fca_createAdapterTarget();
        if (at == nullptr)
            return;
        textCopy(at->adapterPWWN, FCA_WWN_TEXT_SIZE, qa->arg1);
        // The target list gets its own heap copy, because the line's text lies inside the
        // QueryArgument allocation and cannot be freed by itself.
        char* target = strdup(qa->arg2);
        // The order of these tests matters to the cleanup below. An empty targets list there means
        // that the copy was never handed over and is freed separately; otherwise it is left to the
        // record that holds it.
        if (target == nullptr || vectorAppend(at->targets, target) == nullptr ||
            vectorAppend(input, at) == nullptr) {
            // A record without its target would query nothing: drop both.
            if (target != nullptr && vectorSize(at->targets) == 0)
                free(target);
            fca_destroyAdapterTarget(at);
        }
    });
}

// ---- Generating lines -------------------------------------------------------

void lines_generateAdapterLines(PtrVector* queryArgs, const HostAsset* host, PtrVector* adapters)
{
    if (queryArgs == nullptr || adapters == nullptr)
        return;
    // Without a host record the `a` lines are still written, with an empty second value.
    const char* hostName = host != nullptr ? host->hostName : "";
    unsigned na = vectorSize(adapters);
    for (unsigned i = 0; i < na; i++) {
        AdapterAsset* adapter = vectorAt<AdapterAsset>(adapters, i);
        if (adapter == nullptr)
            continue;
        unsigned np = vectorSize(adapter->ports);
        for (unsigned j = 0; j < np; j++) {
            const PortAsset* port = vectorAt<PortAsset>(adapter->ports, j);
            if (port == nullptr)
                continue;
            // Each port gives its lines in the order a, b, A, u, v. When a record cannot be
            // allocated, the port's remaining lines are left out and the loop goes on with the
            // next port.
            if (addLine(queryArgs, ARGS_QA_ADAPTER, port->attributes.portWWN, ARGS_VALUE_MAX, hostName) ==
                LINE_NO_RECORD)
                continue;
            if (addLine(queryArgs, ARGS_QA_ADAPTER_DEVICE, port->attributes.portWWN, ARGS_VALUE_MAX,
                        port->attributes.osDeviceName) == LINE_NO_RECORD)
                continue;
            // A port whose fabric name equals LINES_NO_FABRIC gets no `A` line. The && then skips
            // addLine, so the state and speed lines still follow.
            if (strcmp(port->attributes.fabricName, LINES_NO_FABRIC) != 0 &&
                addLine(queryArgs, ARGS_QA_ADAPTER_FABRIC, port->attributes.portWWN, ARGS_VALUE_MAX,
                        port->attributes.fabricName) == LINE_NO_RECORD)
                continue;
            // One buffer serves both the state and the speed line, since addLine has copied the
            // first text before the second is formatted.
            char text[32];
            if (addLine(queryArgs, ARGS_QA_ADAPTER_STATE, port->attributes.portWWN, ARGS_VALUE_MAX,
                        lines_formatPortState(text, sizeof text, port->attributes.portState)) ==
                LINE_NO_RECORD)
                continue;
            addLine(queryArgs, ARGS_QA_ADAPTER_SPEED, port->attributes.portWWN, ARGS_VALUE_MAX,
                    lines_formatPortSpeed(text, sizeof text, port->attributes.portSpeed));
        }
    }
}

void lines_generateTargetLines(PtrVector* queryArgs, const AssetResults* results)
{
    if (queryArgs == nullptr || results == nullptr)
        return;
    // Targets are looked up for their states by WWN; an index saves a
    // search of the list per target (none when memory is short).
    AssetResults indexed = *results;
    // The index is built on a local copy of the struct, so the caller's results stay as they were.
    // ownIndex is true only if it was built here; an index that came with the results must not be
    // dropped below.
    const bool ownIndex = indexed.index == nullptr && fca_indexAssetResults(&indexed) == 0;
    unsigned nc = vectorSize(results->connectivity);
    for (unsigned i = 0; i < nc; i++) {
        AdapterConnectivity* c = vectorAt<AdapterConnectivity>(results->connectivity, i);
        if (c == nullptr)
            continue;
        unsigned nt = vectorSize(c->visibleTargets);
        for (unsigned j = 0; j < nt; j++) {
            const char* target = vectorAt<const char>(c->visibleTargets, j);
            if (target == nullptr || addLine(queryArgs, ARGS_QA_TARGET, c->adapterPWWN, LINES_WWN_LEN, target,
                                             LINES_WWN_LEN) == LINE_NO_RECORD)
                continue;
            // The state that this adapter port recorded for the target comes first, because the
            // `r` line is about this pair. The state in the target's own asset record is used only
            // when that one is 0.
            uint32_t state = fca_visibleTargetState(c, j);
            if (state == 0) {
                const FCPTargetAsset* asset = fca_findFCPTargetAsset(&indexed, target);
                state = asset != nullptr ? asset->attributes.portState : 0;
            }
            if (state == 0) // no state known: no line
                continue;
            char pair[2 * LINES_WWN_LEN + 2];
            // Two WWNs of 16 characters, the colon and the NUL take 34 bytes. The precision stops
            // a longer text from pushing the second WWN out of the buffer.
            snprintf(pair, sizeof pair, "%.16s:%.16s", c->adapterPWWN, target);
            char word[16];
            addLine(queryArgs, ARGS_QA_TARGET_STATE, pair, ARGS_VALUE_MAX,
                    lines_formatPortState(word, sizeof word, state));
        }
    }
    if (ownIndex)
        fca_dropAssetIndex(&indexed);

    unsigned nf = vectorSize(results->fcpTargets);
    for (unsigned i = 0; i < nf; i++) {
        const FCPTargetAsset* t = vectorAt<FCPTargetAsset>(results->fcpTargets, i);
        if (t == nullptr || t->productId[0] == '\0')
            continue;
        char product[LINES_PRODUCT_SIZE];
        addLine(queryArgs, ARGS_QA_TARGET_PRODUCT, t->attributes.portWWN, LINES_WWN_LEN,
                lines_trimProductId(product, t->productId));
    }

    // The first connectivity record of each fabric, looked up per element
    // (a search of the records per element grows with their product).
    HashMap* firstOfFabric = htableCreateStringTable(nc | 1);
    for (unsigned j = 0; j < nc && firstOfFabric != nullptr; j++) {
        AdapterConnectivity* c = vectorAt<AdapterConnectivity>(results->connectivity, j);
        // A fabric already in the table is left alone, so the earliest record wins. The plain
        // search below also stops at its first match, and both ways therefore pick the same
        // adapter port.
        if (c != nullptr && htableGet(firstOfFabric, c->fabricName) == nullptr &&
            htablePut(firstOfFabric, c->fabricName, c) == nullptr) {
            htableDestroy(firstOfFabric); // short of memory: search instead
            firstOfFabric = nullptr;
        }
    }
    unsigned ne = vectorSize(results->ieAssets);
    for (unsigned i = 0; i < ne; i++) {
        const IEAsset* e = vectorAt<IEAsset>(results->ieAssets, i);
        if (e == nullptr)
            continue;
        const AdapterConnectivity* match =
            firstOfFabric != nullptr
                ? static_cast<AdapterConnectivity*>(htableGet(firstOfFabric, e->fabricName))
                : nullptr;
        // Runs only when there is no table; with one, a null match already means that no record
        // names this fabric.
        for (unsigned j = 0; firstOfFabric == nullptr && j < nc && match == nullptr; j++) {
            const AdapterConnectivity* c = vectorAt<AdapterConnectivity>(results->connectivity, j);
            if (c != nullptr && strcmp(c->fabricName, e->fabricName) == 0)
                match = c;
        }
        // An element whose fabric matches no adapter port gets no `i` line, as there is no port to
        // query it through, but its `s` line with the name is still written.
        if (match != nullptr &&
            addLine(queryArgs, ARGS_QA_IE, match->adapterPWWN, ARGS_VALUE_MAX, e->wwn) == LINE_NO_RECORD)
            continue;
        addLine(queryArgs, ARGS_QA_IE_NAME, e->wwn, LINES_WWN_LEN, e->logicalName, 255);
    }
    htableDestroy(firstOfFabric);
}

void lines_generateTopologyLines(PtrVector* queryArgs, PtrVector* topologies)
{
    if (queryArgs == nullptr || topologies == nullptr)
        return;
    unsigned nt = vectorSize(topologies);
    for (unsigned i = 0; i < nt; i++) {
        const IETopology* topo = vectorAt<IETopology>(topologies, i);
        if (topo == nullptr)
            continue;
        unsigned np = vectorSize(topo->ports);
        for (unsigned j = 0; j < np; j++) {
            const IEPortAsset* port = vectorAt<IEPortAsset>(topo->ports, j);
            if (port == nullptr)
                continue;
            // The `p` line ties the port to its element, and the `n` and `c` lines then name only
            // the port. If the `p` record cannot be made, the port is left out altogether.
            if (addLine(queryArgs, ARGS_QA_IE_PORT, topo->wwn, LINES_WWN_LEN, port->wwn, LINES_WWN_LEN) ==
                LINE_NO_RECORD)
                continue;
            char number[16];
            snprintf(number, sizeof number, "%u", port->physicalPortNumber);
            if (addLine(queryArgs, ARGS_QA_PORT_NUMBER, port->wwn, LINES_WWN_LEN, number) == LINE_NO_RECORD)
                continue;
            unsigned na = vectorSize(port->attachedPorts);
            for (unsigned k = 0; k < na; k++) {
                const IEAttachedPortAsset* a = vectorAt<IEAttachedPortAsset>(port->attachedPorts, k);
                if (a == nullptr)
                    continue;
                // This gives up only the remaining attached ports of this port; the outer loop
                // goes on with the next one.
                if (addLine(queryArgs, ARGS_QA_ATTACHED, port->wwn, LINES_WWN_LEN, a->wwn, LINES_WWN_LEN) ==
                    LINE_NO_RECORD)
                    break;
            }
        }
    }
}

void lines_generateLunLines(PtrVector* queryArgs, PtrVector* lunInfos)
{
    if (queryArgs == nullptr || lunInfos == nullptr)
        return;
    unsigned ni = vectorSize(lunInfos);
    for (unsigned i = 0; i < ni; i++) {
        const TargetLunInfo* info = vectorAt<TargetLunInfo>(lunInfos, i);
        if (info == nullptr)
            continue;
        unsigned nl = vectorSize(info->luns);
        for (unsigned j = 0; j < nl; j++) {
            const LunAsset* lun = vectorAt<LunAsset>(info->luns, j);
            if (lun == nullptr)
                continue;
            char capacity[64];
            lines_formatCapacityLine(capacity, sizeof capacity, lun);
            char key[64];
            lines_formatLunKey(key, sizeof key, info->targetPWWN,
                               static_cast<unsigned long long>(lun->fcpLunId));
            // Without a valid LUID there is nothing for `l` and `F` lines to name. The capacity
            // goes under the LUN key instead, for example 21000024ff3dbc41:0000000000000001 for
            // LUN 1.
            if (!lun->luidValid) {
                addLine(queryArgs, ARGS_QA_LUID_CAPACITY, key, ARGS_VALUE_MAX, capacity);
                continue;
            }
            if (addLine(queryArgs, ARGS_QA_LUID, info->targetPWWN, ARGS_VALUE_MAX, lun->luid) ==
                LINE_NO_RECORD)
                continue;
            if (addLine(queryArgs, ARGS_QA_LUID_CAPACITY, lun->luid, ARGS_VALUE_MAX, capacity) ==
                LINE_NO_RECORD)
                continue;
            // The `F` line joins the LUID to the LUN key, the same key that `P` lines pair with an
            // OS device name.
            addLine(queryArgs, ARGS_QA_LUID_LUNKEY, lun->luid, ARGS_VALUE_MAX, key);
        }
    }
}

namespace {

// The `t` lines of queryArgs as a set of "adapter port" and "adapter
// port,target port" keys in lower case, for the x lines of bindscan.
class TargetLines {
public:
    // With no `t` lines, or no memory for the table, table_ stays null and reaches() accepts every
    // entry.
    explicit TargetLines(PtrVector* queryArgs)
    {
        unsigned count = 0;
        forEachArg(queryArgs, ARGS_QA_TARGET, [&count](QueryArgument*) { count++; });
        if (count == 0)
            return;
        table_ = htableCreateStringTable(count | 1);
        if (table_ == nullptr)
            return;
        forEachArg(queryArgs, ARGS_QA_TARGET, [this](QueryArgument* qa) {
            // The key with the adapter port alone records that the port has `t` lines at all,
            // which reaches() needs to tell "no lines" from "another target". Later lines of the
            // same port find it present, and add() frees the duplicate.
            add(key(qa->arg1, nullptr));
            add(key(qa->arg1, qa->arg2));
        });
    }
    ~TargetLines()
    {
        // Key and value of an entry are the same malloc block, so only the key is freed, and
        // before the table that leads to it goes.
        htableApply(
            table_, [](void* k, void*, void*) { free(k); }, nullptr);
        htableDestroy(table_);
    }
    // A copy would share table_, and both destructors would free the same keys.
    TargetLines(const TargetLines&) = delete;
    TargetLines& operator=(const TargetLines&) = delete;

    // False only when the port has t lines and none names this target. When
    // memory ran short while the set was built, every entry is kept.
    bool reaches(const char* adapter, const char* target) const
    {
        if (table_ == nullptr || failed_)
            return true;
        // With a single line "t A1,T1", the pair A1,T1 is accepted and A1,T2 refused, while B1,T2
        // is accepted because B1 has no `t` lines.
        return !has(adapter, nullptr) || has(adapter, target);
    }

private:
    // "adapter" or "adapter,target" in lower case; null when memory is short.
    static char* key(const char* adapter, const char* target)
    {
        // nt includes the comma. Two WWNs of 16 digits give 16 + 17 + 1 = 34 bytes with the NUL.
        size_t na = strlen(adapter), nt = target != nullptr ? strlen(target) + 1 : 0;
        char* k = static_cast<char*>(malloc(na + nt + 1));
        if (k == nullptr)
            return nullptr;
        snprintf(k, na + nt + 1, "%s%s%s", adapter, target != nullptr ? "," : "",
                 target != nullptr ? target : "");
        // Lower case on both storing and looking up makes WWNs that differ only in letter case
        // match.
        for (char* p = k; *p != '\0'; p++)
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        return k;
    }
    // Takes over k on every path: it ends up in the table or is freed. A null k means that key()
    // had no memory and marks the set as incomplete.
    void add(char* k)
    {
        if (k == nullptr) {
            failed_ = true;
        } else if (htableGet(table_, k) != nullptr) {
            free(k);
        } else if (htablePut(table_, k, k) == nullptr) {
            free(k);
            failed_ = true;
        }
    }
    bool has(const char* adapter, const char* target) const
    {
        char* k = key(adapter, target);
        bool found = k != nullptr && htableGet(table_, k) != nullptr;
        free(k);
        return found;
    }

    HashMap* table_ = nullptr;
    bool failed_ = false;
};

} // namespace

void lines_generateMappingLines(PtrVector* queryArgs, PtrVector* mappings)
{
    if (queryArgs == nullptr || mappings == nullptr)
        return;
    // Built once before the loop. The loop adds only `P` and `x` lines, so the set of `t` lines
    // stays valid throughout.
    TargetLines targets(queryArgs);
    unsigned nm = vectorSize(mappings);
    for (unsigned i = 0; i < nm; i++) {
        const TargetMapping* m = vectorAt<TargetMapping>(mappings, i);
        if (m == nullptr)
            continue;
        unsigned ne = vectorSize(m->mapEntries);
        for (unsigned j = 0; j < ne; j++) {
            const TargetMappingEntry* e = vectorAt<TargetMappingEntry>(m->mapEntries, j);
            if (e == nullptr)
                continue;
            char key[64];
            lines_formatLunKey(key, sizeof key, e->portWWN, static_cast<unsigned long long>(e->fcpLun));
            // The `P` line is written for every entry, even one whose target the `t` lines do not
            // name; only the `x` line depends on them.
            if (addLine(queryArgs, ARGS_QA_LUNKEY_DEVICE, key, ARGS_VALUE_MAX, e->osDeviceName) ==
                LINE_NO_RECORD)
                continue;
            if (targets.reaches(m->adapterPortWWN, e->portWWN))
                addLine(queryArgs, ARGS_QA_ADAPTER_SCSI, m->adapterPortWWN, ARGS_VALUE_MAX, e->osDeviceName);
        }
    }
}

// ---- Texts ------------------------------------------------------------------

char* lines_formatLunKey(char* dst, size_t size, const char* targetPWWN, unsigned long long fcpLun)
{
    if (dst == nullptr || size == 0)
        return dst;
    // The LUN is padded to 16 hexadecimal digits, so equal LUNs always give equal keys. A null
    // target leaves the part before the colon empty.
    snprintf(dst, size, "%s:%016llx", targetPWWN != nullptr ? targetPWWN : "", fcpLun);
    return dst;
}

char* lines_formatPortState(char* dst, size_t size, uint32_t state)
{
    // By FC-HBA state code, 1 to 8.
    static constexpr const char* kWords[] = {"unknown",     "online",   "offline", "bypassed",
                                             "diagnostics", "linkdown", "error",   "loopback"};
    if (dst == nullptr || size == 0)
        return dst;
    // Code 2 gives "online" and 6 gives "linkdown". Codes outside the table are written as
    // numbers, 9 as "9"; 0 has to be kept out because the index is state - 1.
    if (state >= 1 && state <= sizeof kWords / sizeof kWords[0])
        snprintf(dst, size, "%s", kWords[state - 1]);
    else
        snprintf(dst, size, "%u", static_cast<unsigned>(state));
    return dst;
}

char* lines_formatPortSpeed(char* dst, size_t size, uint32_t speed)
{
    if (dst == nullptr || size == 0)
        return dst;
    const char* text = lines_lookupTableU(lines_portSpeedTable, speed);
    // The lookup reports a miss through a marker text, not null, so it is compared by content. An
    // unlisted speed is written as its plain number.
    if (strcmp(text, LINES_NOT_IN_TABLE) == 0)
        snprintf(dst, size, "%u", static_cast<unsigned>(speed));
    else
        snprintf(dst, size, "%s", text);
    return dst;
}

// dst must have room for LINES_PRODUCT_SIZE bytes. A null productId gives an empty text.
char* lines_trimProductId(char* dst, const char* productId)
{
    if (dst == nullptr)
        return dst;
    // The first 16 characters (UTF-8: a character starts at every byte
    // that is not a continuation byte).
    size_t n = 0, chars = 0;
    while (productId != nullptr && productId[n] != '\0' && n < LINES_PRODUCT_SIZE - 1) {
        // Bytes of the form 10xxxxxx continue a character. The loop stops only where a character
        // beyond the limit would start, so the last one counted keeps all its continuation bytes
        // while the buffer has room.
        const bool starts = (static_cast<unsigned char>(productId[n]) & 0xC0) != 0x80;
        if (starts && chars == LINES_PRODUCT_LEN)
            break;
        chars += starts ? 1 : 0;
        n++;
    }
    if (n > 0)
        memcpy(dst, productId, n);
    dst[n] = '\0';
    // A whole INQUIRY field is 16 bytes, and as UTF-8 no shorter.
    if (n < LINES_PRODUCT_LEN || !isspace(static_cast<unsigned char>(dst[n - 1])))
        return dst;
    size_t end = n;
    while (end > 0 && isspace(static_cast<unsigned char>(dst[end - 1])))
        end--;
    if (end > 0)
        dst[end] = '\0'; // all white space: left as it was
    return dst;
}
