// The redundancy rule: whether a LUN keeps a working path when any one
// adapter port, fabric or target port fails.
//
// Layer: a rule alone, on no model. pathview judges the LUNs of its line
// model and the agent those of its discovered records; each hands the
// LUN's paths here, so both say the same of the same SAN.
//
// Invariants:
//  - A path is one adapter port, the fabric that port is in (empty for a
//    port in no fabric) and one target port; the caller gives each
//    distinct (adapter port, target port) pair once.
//  - A path whose state is unknown (no state was read for it) counts as
//    up, so a model without states is judged on every path.
//  - The verdict is judged on the paths that are up: "redundant" only when
//    they span two adapter ports, two fabrics (or any path outside a
//    fabric) and two target ports.
//  - Nothing here allocates; the views are borrowed for the call only.
#ifndef QUILL_AUDIT_H
#define QUILL_AUDIT_H

#include <cstddef>
#include <string_view>

enum AuditState {
    AUDIT_STATE_UNKNOWN = 0,
    AUDIT_STATE_UP = 1,
    AUDIT_STATE_DOWN = 2,
};

struct AuditPath {
    std::string_view adapterPort; // adapter port WWN
    std::string_view fabric;      // fabric name, empty outside a fabric
    std::string_view targetPort;  // target port WWN
    int state;                    // AuditState of the path as a whole
};

enum AuditVerdict {
    AUDIT_REDUNDANT = 0,
    AUDIT_DEGRADED = 1,    // redundant on the working paths, some paths down
    AUDIT_SINGLE_PATH = 2, // one working path
    AUDIT_SHARED = 3,      // working paths share an adapter port, fabric or target port
    AUDIT_NO_PATH_UP = 4,  // no working path
    AUDIT_NO_PATH = 5,     // no path given
};

// Reasons of AUDIT_SHARED, as bits.
enum AuditReason {
    AUDIT_ONE_ADAPTER_PORT = 1,
    AUDIT_ONE_FABRIC = 2,
    AUDIT_ONE_TARGET_PORT = 4,
};

struct AuditResult {
    unsigned paths;   // paths given
    unsigned pathsUp; // those not down
    unsigned ports;   // distinct adapter ports over all paths
    unsigned fabrics; // distinct fabric names over all paths
    unsigned targets; // distinct target ports over all paths
    int verdict;      // AuditVerdict
    unsigned reasons; // AuditReason bits (AUDIT_SHARED only)
    char text[64];    // the verdict's words: "redundant", "single path",
                      // "one adapter port, one fabric", "degraded", ...
};

// Judges the paths of one LUN into *out (count 0 gives AUDIT_NO_PATH).
// Returns 0, or -1 for a missing argument.
int audit_judge(const AuditPath* paths, size_t count, AuditResult* out);

// Whether the result is anything but redundant (pathview -r flags it).
bool audit_flagged(const AuditResult* r);

// Whether the LUN has a single point of failure on its working paths:
// single path, shared, no path up or no path (not degraded).
bool audit_singlePointOfFailure(const AuditResult* r);

// A state word of the FC-HBA port state table ("online", "linkdown", ...)
// as an AuditState: "online" is up, any other known word down, an empty
// text unknown.
int audit_stateOfWord(std::string_view word);

#endif
