// A tally of the SCSI and CT requests discovery sends, by adapter port and
// kind, so that a program can tell a scan whose requests all failed (no
// sg nodes, a driver refusing bsg, a caller without the right) from one
// that found nothing.
//
// Invariants and ownership:
//  - Requests are counted only while a tally is installed; the program owns
//    the installed tally and uninstalls it (null) before destroying it.
//  - One entry per (adapter port, kind), in the order first sent; an entry
//    that cannot be allocated is not counted (nothing fails for it).
//  - A request failed when the FC-HBA library answered other than OK or
//    CHECK CONDITION: a CHECK CONDITION is the device's own answer, every
//    other status means the request did not reach the device or fabric.
//    Requests the library refused to address (ILLEGAL_WWN, NOT_A_TARGET:
//    the port is no target of this adapter port) were never sent and are
//    not counted. Each attempt counts, so a kind "all failed" exactly when
//    no attempt got through.
#ifndef QUILL_DISCO_REQUEST_TALLY_H
#define QUILL_DISCO_REQUEST_TALLY_H

#include <cstdint>

#include "quill_hbaapi.h"

struct PtrVector;

enum FcadRequestKind {
    FCAD_REQUEST_REPORT_LUNS,
    FCAD_REQUEST_INQUIRY,
    FCAD_REQUEST_READ_CAPACITY,
    FCAD_REQUEST_CT,
    FCAD_REQUEST_KINDS
};

struct RequestTallyEntry {
    HBA_WWN adapterPort;
    int kind;               // FcadRequestKind
    uint32_t sent;          // attempts
    uint32_t failed;        // attempts that failed
    HBA_STATUS lastFailure; // status of the last failed attempt
    int ignored;            // 1: not counted (CT through a port outside any fabric)
};

struct RequestTally {
    PtrVector* entries; // RequestTallyEntry, owned
    HBA_WWN port;       // adapter port of the SCSI requests now sent
};

// Zero-filled tally with an empty entry list; null when memory runs out.
RequestTally* fcad_createRequestTally();
// Releases the entries and the record; null does nothing.
void fcad_destroyRequestTally(RequestTally* tally);

// The tally discovery counts into; null: none (the default).
void fcad_installRequestTally(RequestTally* tally);

// The adapter port the SCSI requests that follow go through (SCSI calls of
// the FC-HBA library name only the target).
void fcad_tallyPort(HBA_WWN adapterPort);
// One attempt of a SCSI request through the current port.
void fcad_tallyScsi(int kind, HBA_STATUS status);
// CT requests through this port are not counted: outside any fabric they
// cannot be answered, and that is no failure of the scan.
void fcad_tallyOutsideFabric(HBA_WWN adapterPort);
// One attempt of a request through the named port.
void fcad_tallyRequest(HBA_WWN adapterPort, int kind, HBA_STATUS status);

// "REPORT LUNS", "INQUIRY", "READ CAPACITY", "CT"; "?" for others.
const char* fcad_requestKindName(int kind);

#endif
