// The model a scrape is written from: adapters, their ports with every
// statistics counter, the ports each adapter port discovered, and the
// LUNs the adapter ports map, judged by the redundancy rule.
//
// Only attribute, statistics and mapping calls of the FC-HBA library are
// made here: no SCSI command and no fabric (CT) request.
//
// Invariants:
//  - Every record is a plain value in an MxList (malloc'd, grown by
//    realloc); a failed growth leaves the list as it was and sets
//    MxModel::short_ (the scrape goes on with what fits).
//  - A path is one mapping entry; the paths of one LUN (same key) are
//    adjacent after metrics_scrapeModel, and each MxLun names its run of them.
//  - A LUN's key is the identifier of its LUID (lower-case hex, two digits
//    per byte), or, where the library gives none (the adapter-wide mapping
//    call has no LUID), "TARGETWWN:FCPLUN" of the entry.
//  - A path is up when its adapter port is online and its target port is
//    online as that adapter port discovered it; a target port the adapter
//    port no longer discovers is down.
//  - The paths' texts live in one arena (MxModel::texts), named by offset;
//    metrics_freeModel frees it. LUNs are in the order of their keys' hashes.
#ifndef QUILL_METRICS_MODEL_INTERNAL_H
#define QUILL_METRICS_MODEL_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "quill_hbaapi.h"
#include "assets.h"
#include "expo_internal.h"

template <typename T>
struct MxList {
    static_assert(std::is_trivially_copyable<T>::value, "plain records only");
    T* items = nullptr;
    unsigned count = 0;
    unsigned room = 0;

    // A zero-filled new element at the end, or null when memory is short.
    T* add()
    {
        if (count == room) {
            unsigned want = room == 0 ? 16 : room * 2;
            void* grown = realloc(items, sizeof(T) * want);
            if (grown == nullptr)
                return nullptr;
            items = static_cast<T*>(grown);
            room = want;
        }
        T* e = &items[count++];
        *e = T {};
        return e;
    }
    // Room for n more elements without growing; false when memory is short.
    bool reserve(unsigned n)
    {
        if (count + n <= room)
            return true;
        unsigned want = room * 2 > count + n ? room * 2 : count + n; // amortized over many calls
        void* grown = realloc(items, sizeof(T) * want);
        if (grown == nullptr)
            return false;
        items = static_cast<T*>(grown);
        room = want;
        return true;
    }
    void release()
    {
        free(items);
        *this = MxList {};
    }
};

// One failing library call of the scrape, counted by call and status.
struct MxCallError {
    const char* call; // name without "HBA_", static
    int status;
    unsigned count;
};

struct MxTarget {
    PortAttributes attrs;
    uint64_t wwn;
    int up;
    unsigned mappedLuns;
};

struct MxPort {
    PortAttributes attrs;
    unsigned adapter; // index in MxModel::adapters
    int up;
    int statsRead; // 1 when HBA_GetPortStatistics answered
    HBA_PORTSTATISTICS stats;
    char fabric[FCA_WWN_TEXT_SIZE]; // empty outside a fabric
    int viaAdapterCall;             // mappings come from the adapter-wide call
    MxList<MxTarget> targets;       // discovery order
    uint32_t* byWwn;                // target indexes sorted by WWN
};

constexpr size_t METRICS_NO_TEXT = ~static_cast<size_t>(0);

struct MxPath {
    size_t key;    // offset of the LUN's key in MxModel::texts
    size_t device; // offset of the OS device name, METRICS_NO_TEXT for none
    unsigned keyLength, deviceLength;
    // The key again when it is short (a 16-byte LUID as hex, TARGETWWN:FCPLUN),
    // so that writing LUNs in key order reads it from the path itself:
    // metrics_pathKey.
    char shortKey[40];
    char shortDevice[24]; // the same for the OS device name
    uint64_t keyHash;     // of the key: paths sort by it first
    unsigned port;
    int target; // index in the port's targets, -1 when not discovered
    uint64_t targetWwn;
    char targetText[FCA_WWN_TEXT_SIZE];
};

constexpr int METRICS_VERDICTS = 16;

struct MxLun {
    unsigned first; // first path in MxModel::paths
    unsigned count; // paths of this key (duplicates included)
    unsigned paths, pathsUp, ports, fabrics, targets;
    int verdict; // index in MxModel::verdicts
    int spof;
    int flagged;
};

struct MxModel {
    MxList<AdapterAsset> adapters; // ports lists unused (null)
    MxList<MxPort> ports;
    MxList<MxPath> paths;
    MxList<MxLun> luns;
    MxList<MxCallError> errors;
    MxText texts; // NUL-terminated texts the paths name by offset
    char verdicts[METRICS_VERDICTS][64];
    unsigned verdictCounts[METRICS_VERDICTS];
    int verdictCount;
    int short_; // memory ran short: the model is incomplete
};

// Called with each adapter while it is open, after its ports (from
// firstPort on) are in the model.
typedef void (*MxAdapterHook)(MxModel* model, HBA_HANDLE handle, unsigned firstPort, void* context);

// Fills the model (zero-filled by the caller) from the library, which the
// caller has loaded. withMappings 0 skips the mapping calls and the LUNs.
// hook may be null.
void metrics_scrapeModel(MxModel* model, int withMappings, MxAdapterHook hook, void* context);
void metrics_freeModel(MxModel* model);

// A text of the arena (metrics_modelText(m, path.key)).
inline const char* metrics_modelText(const MxModel* m, size_t at)
{
    return m->texts.data + at;
}

// The LUN key of a path.
inline std::string_view metrics_pathKey(const MxModel* m, const MxPath& p)
{
    return std::string_view(p.keyLength < sizeof p.shortKey ? p.shortKey : metrics_modelText(m, p.key),
                            p.keyLength);
}

// The OS device name of a path (empty for none).
inline std::string_view metrics_pathDevice(const MxModel* m, const MxPath& p)
{
    if (p.device == METRICS_NO_TEXT)
        return std::string_view();
    return std::string_view(p.deviceLength < sizeof p.shortDevice ? p.shortDevice
                                                                  : metrics_modelText(m, p.device),
                            p.deviceLength);
}

// Counts one failed call.
void metrics_noteModelError(MxModel* model, const char* call, int status);

// The HBA_WWN as a number, most significant byte first.
uint64_t metrics_wwnValue(const HBA_WWN& wwn);

#endif
