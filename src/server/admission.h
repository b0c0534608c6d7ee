// Who may connect to the agent, and how many connections one address may
// hold at once. The server process decides at accept, before any fork: a
// connection from an address outside the allow-list, or from an address
// that already holds its share of children, is closed at once.
//
// Invariants:
//  - Addresses are kept as 16 bytes in IPv6 form: an IPv4 peer, also one
//    reaching an IPv6 socket, is its IPv4-mapped address (::ffff:a.b.c.d),
//    so an IPv4 prefix matches it either way.
//  - An empty allow-list allows every address.
//  - A slot table holds one entry per running child (pid and address); the
//    server adds one per fork and removes it when the child is reaped.
//  - A refusal is traced at most once a minute per address (a table of the
//    last addresses refused; the oldest is forgotten first).
// Records are zero-filled at creation; whoever creates one destroys it.
#ifndef QUILL_ADMISSION_H
#define QUILL_ADMISSION_H

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

struct PtrVector;

// An address in IPv6 form.
struct PeerAddress {
    uint8_t bytes[16];
};

// One allowed prefix: the first `bits` bits of `address`.
struct AllowPrefix {
    PeerAddress address;
    int bits; // 0..128 (an IPv4 prefix of n bits is 96 + n)
};

// The allow-list: AllowPrefix records, owned.
struct AllowList {
    PtrVector* prefixes;
};

// Running children and the address each serves.
struct ChildSlot {
    pid_t pid; // 0: free
    PeerAddress address;
};
struct SlotTable {
    ChildSlot* slots; // capacity entries, owned
    unsigned capacity;
};

// Addresses refused lately, for the once-a-minute trace.
#define SRV_REFUSAL_MEMORY 64
#define SRV_REFUSAL_TRACE_MS 60000
struct RefusalLog {
    PeerAddress address[SRV_REFUSAL_MEMORY];
    long long lastMs[SRV_REFUSAL_MEMORY]; // 0: free
};

// --- Addresses ---

// The peer address of an accept, in IPv6 form.
PeerAddress srv_peerAddress(const struct sockaddr_storage* peer);
// The address as text (IPv4 peers in dotted form) into out (at least 46
// bytes).
void srv_peerText(const PeerAddress* address, char* out, size_t size);

// --- Allow-list ---

// Parses "PREFIX[,PREFIX...]", each a numeric IPv4 or IPv6 address with an
// optional "/BITS" (0..32 or 0..128; none: the address alone). Null for a
// text that does not parse or when memory is short.
AllowList* srv_parseAllowList(const char* text);
void srv_destroyAllowList(AllowList* list);
// True when the list is null or empty, or a prefix holds the address.
bool srv_allowListAllows(const AllowList* list, const PeerAddress* address);

// --- Slots ---

// Room for `capacity` children; null when memory is short.
SlotTable* srv_createSlotTable(unsigned capacity);
void srv_destroySlotTable(SlotTable* table);
// Records a child; false when the table is full.
bool srv_addSlot(SlotTable* table, pid_t pid, const PeerAddress* address);
// Forgets a child; nothing when it is not there.
void srv_removeSlot(SlotTable* table, pid_t pid);
// Children serving this address now.
unsigned srv_countSlots(const SlotTable* table, const PeerAddress* address);

// --- Refusal traces ---

// True when a refusal of this address is to be traced now (none in the
// last minute); records it.
bool srv_refusalDue(RefusalLog* log, const PeerAddress* address, long long nowMs);

#endif
