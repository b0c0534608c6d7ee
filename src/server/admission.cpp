// The allow-list, the per-address slot table and the refusal trace limit.
#include "admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "vector.h"

namespace {

// Peer addresses are turned into one 16-byte form, and the allow-list, the slot count and the
// refusal limit then compare plain bytes, with no case for IPv4. An accepted peer goes through
// srv_peerAddress first; its result is what the other functions take. Slots are found by process
// id when a child ends but counted by address when a new peer arrives. The file keeps no state:
// the caller owns each table and passes it in.
constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr int kMappedBits = 96;

PeerAddress mappedV4(const struct in_addr& v4)
{
    PeerAddress a {};
    memcpy(a.bytes, kMappedPrefix, sizeof kMappedPrefix);
    // in_addr is in network byte order, so the first octet lands in byte 12 and prefixes compare
    // from the left.
    memcpy(a.bytes + 12, &v4, 4);
    return a;
}

bool isMapped(const PeerAddress& a)
{
    return memcmp(a.bytes, kMappedPrefix, sizeof kMappedPrefix) == 0;
}

bool sameAddress(const PeerAddress& a, const PeerAddress& b)
{
    return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// True when the first `bits` bits of the two addresses agree.
bool prefixHolds(const AllowPrefix& p, const PeerAddress& a)
{
    const int whole = p.bits / 8;
    if (memcmp(p.address.bytes, a.bytes, static_cast<size_t>(whole)) != 0)
        return false;
    const int rest = p.bits % 8;
    // Needed for 128 bits too: whole is then 16, and bytes[16] would lie past the array.
    if (rest == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (p.address.bytes[whole] & mask) == (a.bytes[whole] & mask);
}

// Parses one "ADDRESS[/BITS]"; false when it does not parse.
bool parsePrefix(const char* text, size_t length, AllowPrefix* out)
{
    // A private copy, because the item may end at a comma rather than a terminator and the slash
    // is overwritten below.
    char address[INET6_ADDRSTRLEN + 8];
    if (length == 0 || length >= sizeof address)
        return false;
    memcpy(address, text, length);
    address[length] = '\0';
    int bits = -1;
    if (char* slash = strchr(address, '/')) {
        *slash = '\0';
        const char* digits = slash + 1;
        // Digits only, so a sign cannot produce the -1 that means no length was given; three at
        // most keep atoi in range.
        if (*digits == '\0' || strlen(digits) > 3 || strspn(digits, "0123456789") != strlen(digits))
            return false;
        bits = atoi(digits);
    }
    struct in_addr v4;
    struct in6_addr v6;
    if (inet_pton(AF_INET, address, &v4) == 1) {
        if (bits > 32)
            return false;
        out->address = mappedV4(v4);
        out->bits = kMappedBits + (bits < 0 ? 32 : bits);
        return true;
    }
    if (inet_pton(AF_INET6, address, &v6) == 1) {
        if (bits > 128)
            return false;
        memcpy(out->address.bytes, &v6, 16);
        out->bits = bits < 0 ? 128 : bits;
        return true;
    }
    return false;
}

} // namespace

PeerAddress srv_peerAddress(const struct sockaddr_storage* peer)
{
    PeerAddress a {};
    if (peer == nullptr)
        return a;
    if (peer->ss_family == AF_INET6) {
        // No conversion here: an IPv4 client on an IPv6 socket already arrives in mapped form.
        memcpy(a.bytes, &reinterpret_cast<const struct sockaddr_in6*>(peer)->sin6_addr, 16);
        return a;
    }
    return mappedV4(reinterpret_cast<const struct sockaddr_in*>(peer)->sin_addr);
}

void srv_peerText(const PeerAddress* address, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    if (address == nullptr)
        return;
    const bool v4 = isMapped(*address);
    // A buffer too small for the text makes inet_ntop fail, and the caller gets an empty string.
    if (inet_ntop(v4 ? AF_INET : AF_INET6, v4 ? address->bytes + 12 : address->bytes, out,
                  static_cast<socklen_t>(size)) == nullptr)
        out[0] = '\0';
}

AllowList* srv_parseAllowList(const char* text)
{
    if (text == nullptr || *text == '\0')
        return nullptr;
    AllowList* list = static_cast<AllowList*>(calloc(1, sizeof(AllowList)));
    if (list == nullptr || (list->prefixes = vectorCreate(8)) == nullptr) {
        srv_destroyAllowList(list);
        return nullptr;
    }
    for (const char* item = text;;) {
        const char* comma = strchr(item, ',');
        size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
        AllowPrefix* prefix = static_cast<AllowPrefix*>(calloc(1, sizeof(AllowPrefix)));
        // The vector owns the prefix only once the append succeeds, so a failure frees this one
        // here and the earlier ones with the list. An empty item, as in "a,,b" or after a trailing
        // comma, has length 0 and fails the whole text.
        if (prefix == nullptr || !parsePrefix(item, length, prefix) ||
            vectorAppend(list->prefixes, prefix) == nullptr) {
            free(prefix);
            srv_destroyAllowList(list);
            return nullptr;
        }
        if (comma == nullptr)
            return list;
        item = comma + 1;
    }
}

void srv_destroyAllowList(AllowList* list)
{
    if (list == nullptr)
        return;
    vectorApply(list->prefixes, free);
    vectorDestroy(list->prefixes);
    free(list);
}

bool srv_allowListAllows(const AllowList* list, const PeerAddress* address)
{
    if (list == nullptr || vectorSize(list->prefixes) == 0)
        return true;
    if (address == nullptr)
        return false;
    const int n = static_cast<int>(vectorSize(list->prefixes));
    for (int i = 0; i < n; i++) {
        if (prefixHolds(*static_cast<AllowPrefix*>(vectorElementAt(list->prefixes, i)), *address))
            return true;
    }
    return false;
}

SlotTable* srv_createSlotTable(unsigned capacity)
{
    SlotTable* table = static_cast<SlotTable*>(calloc(1, sizeof(SlotTable)));
    if (table == nullptr)
        return nullptr;
    // calloc may return null for zero entries, which would look like a lack of memory. The
    // capacity stays 0, so srv_addSlot still refuses every child.
    table->slots = static_cast<ChildSlot*>(calloc(capacity > 0 ? capacity : 1, sizeof(ChildSlot)));
    if (table->slots == nullptr) {
        free(table);
        return nullptr;
    }
    table->capacity = capacity;
    return table;
}

void srv_destroySlotTable(SlotTable* table)
{
    if (table == nullptr)
        return;
    free(table->slots);
    free(table);
}

bool srv_addSlot(SlotTable* table, pid_t pid, const PeerAddress* address)
{
    if (table == nullptr || address == nullptr || pid <= 0)
        return false;
    for (unsigned i = 0; i < table->capacity; i++) {
        if (table->slots[i].pid == 0) {
            table->slots[i].pid = pid;
            table->slots[i].address = *address;
            return true;
        }
    }
    return false;
}

void srv_removeSlot(SlotTable* table, pid_t pid)
{
    // Process id 0 marks a free slot, so it must not be searched for.
    if (table == nullptr || pid <= 0)
        return;
    for (unsigned i = 0; i < table->capacity; i++) {
        if (table->slots[i].pid == pid) {
            // The old address stays behind; srv_countSlots tests the pid first and so ignores it.
            table->slots[i].pid = 0;
            return;
        }
    }
}

unsigned srv_countSlots(const SlotTable* table, const PeerAddress* address)
{
    if (table == nullptr || address == nullptr)
        return 0;
    unsigned n = 0;
    for (unsigned i = 0; i < table->capacity; i++)
        n += table->slots[i].pid != 0 && sameAddress(table->slots[i].address, *address) ? 1 : 0;
    return n;
}

bool srv_refusalDue(RefusalLog* log, const PeerAddress* address, long long nowMs)
{
    if (log == nullptr || address == nullptr)
        return false;
    int oldest = 0;
    for (int i = 0; i < SRV_REFUSAL_MEMORY; i++) {
        if (log->lastMs[i] != 0 && sameAddress(log->address[i], *address)) {
            // lastMs moves only when a trace is due, so an address refused without pause is still
            // traced once per interval. After a trace at 100000, 159999 is held back and 160000 is
            // due.
            if (nowMs - log->lastMs[i] < SRV_REFUSAL_TRACE_MS)
                return false;
            log->lastMs[i] = nowMs;
            return true;
        }
        // Free entries hold 0, below any positive time, so they are filled before a remembered
        // address is replaced.
        if (log->lastMs[i] < log->lastMs[oldest])
            oldest = i;
    }
    log->address[oldest] = *address;
    log->lastMs[oldest] = nowMs;
    return true;
}
