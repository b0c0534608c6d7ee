// pathview's topology model: one Topology record holding the hosts,
// adapter ports, switches, switch ports, target ports (devices) and logical
// units read from query-argument lines, each kind in its own text-keyed
// table.
//
// Invariants:
//  - every lookup compares whole texts exactly (case matters). Names are
//    cut to their field before they are stored AND before they are looked
//    up (pv_cutName), so one name always gives one entry.
//  - the six entry tables own their entries; the key of each entry is the
//    entry's own name field. At most one entry per name and table; entries
//    are only referenced (never owned) from the vectors of other entries and
//    are never removed before the whole Topology is destroyed.
//  - lunKeyTable and devicePathTable point at texts inside the lines it is
//    built from, as do the paths of a LunEntry: the lines (PvLines) must
//    outlive the Topology.
//  - hostTable (7 buckets) and switchTable (13) are hash tables of fixed
//    size, so that the printed order of hosts and switches (bucket by
//    bucket) is fixed; they own their entries. Lookups by name go through
//    hostIndex and switchIndex, which hold the same entries (not owned).
//  - every other table is a TextMap, which grows with what it holds, so a
//    lookup costs the same however big the input is.
//  - records are sized to their content: a host name, LUID or LUN key
//    lives in its entry's own allocation, exactly as long as it is; the
//    other texts (device and switch names, capacities, states, speeds,
//    attached WWNs) point into the lines, or, when a text is longer than
//    its field, at a cut copy the Topology keeps (pv_keepText). Such a
//    text field is never null: "" until a line gives it.
//  - an entry's lists are made on their first element; until then they
//    are null, which every vector operation reads as empty.
//  - the lists that must hold no repeat (a device's luns, a switch's ports,
//    a switch port's attached WWNs) keep a TextMap of their keys once they
//    grow past a few elements, so repeat checks stay constant time.
//  - a LUN without a LUID (a P line whose LUN key no F line names) is a
//    LunEntry of keyedLunTable with an empty luid and its LUN key in
//    lunKey; it stands in its target port's luns like any other. Every
//    LunEntry of lunTable has an empty lunKey.
//  - state texts (u, r lines) are kept as read: a word of the port state
//    table or a decimal number; withStates is 1 once any u or r line was
//    handled, and only then do the views show states.
#ifndef QUILL_TOPO_DATA_H
#define QUILL_TOPO_DATA_H

#include <cstddef>
#include <cstdint>

#include "args.h"
#include "htable.h"
#include "vector.h"

// Field lengths in characters (the buffers are one byte longer).
#define PV_WWN_LEN 16
#define PV_HOSTNAME_LEN 256
#define PV_NAME_LEN 255
#define PV_PRODUCT_LEN 16
#define PV_LUID_LEN 127
#define PV_CAPACITY_LEN 31
#define PV_STATE_LEN 15
#define PV_SPEED_LEN 31

// Lists shorter than this are scanned; longer ones get a TextMap.
#define PV_INDEX_FROM 16

// Bucket counts of the two printed tables.
#define PV_HOST_BUCKETS 7
#define PV_TABLE_BUCKETS 13

// A list of one element held in place, or of more in a vector: most hosts
// have one adapter port and most units one path, and a vector of one costs
// two allocations. Empty when zero-filled; read with pv_listSize and
// pv_listAt. The vector is owned, the elements are not.
struct PvList {
    void* single;    // the element while the list holds exactly one
    PtrVector* many; // every element once it holds two or more; else null
};

// A growing map from texts to values, owning neither (open addressing).
// Each key is stored once; the first value given for it stays.
struct TextMap;

struct Topology {
    PtrVector* trees;         // of Node, one root per host; owned
    HashMap* hostTable;       // host name -> HostEntry
    TextMap* hbaTable;        // adapter port WWN -> HBAEntry
    HashMap* switchTable;     // interconnect element WWN -> SwitchEntry
    TextMap* switchPortTable; // switch port WWN -> SwitchPortEntry
    TextMap* deviceTable;     // target port WWN -> DeviceEntry
    TextMap* lunTable;        // LUID -> LunEntry
    TextMap* lunKeyTable;     // LUN key -> LUID (F lines)
    TextMap* devicePathTable; // OS device name -> adapter port WWN (x lines)
    TextMap* hostIndex;       // host name -> HostEntry of hostTable
    TextMap* switchIndex;     // interconnect element WWN -> SwitchEntry of switchTable
    TextMap* keyedLunTable;   // LUN key -> LunEntry of a LUN without a LUID
    TextMap* keyCapacity;     // LUN key -> capacity text (L lines naming a LUN key)
    PtrVector* cutTexts;      // of char: the cut copies of pv_keepText; owned, made on need
    int withStates;           // 1 when any u or r line was handled
};

struct HostEntry {
    const char* name; // in this allocation
    PvList hbas;      // of HBAEntry, arrival order; not owned
};

struct SwitchEntry;

struct HBAEntry {
    char wwn[PV_WWN_LEN + 1];
    char fabricName[PV_WWN_LEN + 1];
    const char* osDeviceName; // at most PV_NAME_LEN characters
    const char* switchName;   // switch it is plugged into; at most PV_NAME_LEN
    const char* state;        // port state word (u line), at most PV_STATE_LEN; "" when none
    const char* speed;        // current speed text (v line), at most PV_SPEED_LEN
    PtrVector* switches;      // of SwitchEntry; not owned
    PtrVector* devices;       // of DeviceEntry; not owned
    TextMap* targetStates;    // target port WWN -> state word (r lines); owned,
                              // its texts are in the lines
};

struct SwitchEntry {
    char wwn[PV_WWN_LEN + 1];
    const char* logicalName; // at most PV_NAME_LEN characters
    char fabricName[PV_WWN_LEN + 1];
    PtrVector* ports;   // of SwitchPortEntry, no port twice; not owned
    TextMap* portIndex; // WWNs of ports, once the list is long; owned
};

struct SwitchPortEntry {
    char wwn[PV_WWN_LEN + 1];
    int32_t portNumber;     // -1 until an n line gives it
    SwitchEntry* owner;     // switch of the p line that created it
    PtrVector* attached;    // of char* into the lines, no text twice; not owned
    TextMap* attachedIndex; // the attached texts, once long; owned
};

struct DeviceEntry {
    char wwn[PV_WWN_LEN + 1];
    char productId[PV_PRODUCT_LEN + 1];
    PtrVector* luns;   // of LunEntry, no LUID twice; not owned
    TextMap* lunIndex; // LUIDs of luns, once the list is long; owned
};

// The adapter ports of a unit's paths, looked up once.
struct PvPathPorts {
    // The adapter port of each path (HBAEntry, or a marker for none), in
    // the order of paths. The vector is owned, its elements are not.
    PtrVector* ports;
    // Once the unit has PV_INDEX_FROM paths or more: adapter port WWN
    // -> the first of the paths through it, so that each adapter port
    // finds its path without a scan; null otherwise or when memory was
    // short. Owned; its keys and values are not.
    TextMap* index;
};

struct LunEntry {
    const char* luid;     // in this allocation; "" for a LUN without a LUID
    const char* lunKey;   // its LUN key then, in this allocation; else ""
    const char* capacity; // at most PV_CAPACITY_LEN characters
    PvList paths;         // of char* into the query arguments; not owned
    // The adapter port of each path, made when the trees are built for a
    // unit of four paths or more (null otherwise); owned. Apart from the
    // entry, since most units have fewer paths.
    PvPathPorts* pathPorts;
};

// --- Topology life cycle ---

// A new empty Topology: host table 7 buckets, switch table 13, empty
// maps. Null when memory is short (nothing is left allocated).
Topology* pv_createTopology(void);
// Destroys the trees, every entry and the tables; accepts null.
void pv_destroyTopology(Topology* topo);

// --- Lists ---

// Number of elements; 0 for null.
unsigned pv_listSize(const PvList* list);
// The element at index, or null when out of range.
void* pv_listAt(const PvList* list, unsigned index);
template <typename T>
inline T* pv_listAt(const PvList* list, unsigned index)
{
    return static_cast<T*>(pv_listAt(list, index));
}
// Appends element. Returns 0, or -1 when memory is short (nothing added).
int pv_listAdd(PvList* list, void* element);
// Frees the vector; the list is then empty.
void pv_listFree(PvList* list);

// Appends element to *list, making the list on the first one. Returns 0,
// or -1 when memory is short (nothing appended).
int pv_listPush(PtrVector** list, void* element);

// --- Port states ---

// The state word of a target port as this adapter port sees it (r line),
// or "" when no line gives one. Never null.
const char* pv_targetState(const HBAEntry* hba, const char* targetWwn);

// The name a LUN is known by: its LUID, or the LUN key of a LUN without
// one. Never null.
const char* pv_lunName(const LunEntry* lun);

// --- Names ---

// The text cut to maxLen characters: the text itself when it is no longer
// (it must outlive the Topology, as the lines do), else a cut copy the
// Topology owns. "" for a null text or when memory is short. Never null.
const char* pv_keepText(Topology* topo, const char* text, size_t maxLen);

// Copies at most maxLen characters of text into buf (maxLen + 1 bytes) and
// ends it; returns buf. A null text gives "".
char* pv_cutName(char* buf, const char* text, size_t maxLen);

// --- Text maps ---

// A new empty map, or null when memory is short.
TextMap* pv_createTextMap(void);
// Frees the map, not its keys or values; accepts null.
void pv_destroyTextMap(TextMap* map);
// The value stored for the key, or null (also for a null map or key).
void* pv_textMapGet(const TextMap* map, const char* key);
// Adds key -> value unless the key is there already (the stored value then
// stays). Returns the value now stored for the key, or null when memory is
// short or an argument is null (the map is then unchanged). The key text
// must outlive the map.
void* pv_textMapPut(TextMap* map, const char* key, void* value);

// --- Lists without repeats ---

// The key text of one list element (an entry's name, or the text itself).
typedef const char* (*ListKeyFn)(const void* element);

// The entry a name stands for, looked up in the form it is stored in: cut
// to its field (maxLen at most PV_HOSTNAME_LEN). Null for a null name.
template <typename T>
inline T* pv_lookupCut(TextMap* map, const char* name, size_t maxLen)
{
    if (name == nullptr)
        return nullptr;
    char key[PV_HOSTNAME_LEN + 1];
    return static_cast<T*>(pv_textMapGet(map, pv_cutName(key, name, maxLen)));
}

// --- Building from lines ---
//
// The builder takes the lines sorted by ascending type number and hands
// each to the handler of its type: p lines (11) create the switch ports
// before c (12) and n (13) lines look them up, F lines (14) fill the LUN
// key table before P lines (15) use it; a P line whose key no F line names
// makes a LUN without a LUID under its target port. The state lines come
// last: u (17) and v (18) give an adapter port its state and speed, r (19)
// the state of a target port as one adapter port sees it. Handlers that
// only look up ignore lines whose entries do not exist; the others create
// what they name.
// Then it joins the facts: adapter ports named as attached to a switch port
// learn the switch's name (and fabric), and one display tree per host is
// built (every node goes in as the first child of its parent, so siblings
// show in reverse order of insertion).

// Type numbers with a handler: 0 (none) to the last letter's.
#define PV_HANDLER_COUNT 20

// A new Topology filled from count arguments (sorted by ascending type),
// with its display trees built; null when args is null or memory is short.
// The arguments must outlive the Topology.
Topology* pv_buildTopology(QueryArgument** args, unsigned count);

#endif
