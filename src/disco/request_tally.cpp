// The request tally of discovery (see request_tally.h).
#include "request_tally.h"

#include <cstdlib>
#include <cstring>

#include "vector.h"

namespace {

// Counts request attempts in one shared tally, reached through this pointer; while it is null, the
// counting calls change nothing. SCSI attempts take their adapter port from the tally itself, so
// the port must be set before they are counted, while other callers name the port directly. Both
// routes meet in one routine that finds or creates the entry for that port and kind.
RequestTally* installed = nullptr;

// Indexed by request kind, so the order must follow the enum.
constexpr const char* kKindNames[FCAD_REQUEST_KINDS] = {"REPORT LUNS", "INQUIRY", "READ CAPACITY", "CT"};

RequestTallyEntry* entryFor(RequestTally* tally, const HBA_WWN& port, int kind)
{
    const int n = static_cast<int>(vectorSize(tally->entries));
    for (int i = 0; i < n; i++) {
        RequestTallyEntry* e = static_cast<RequestTallyEntry*>(vectorElementAt(tally->entries, i));
        if (e->kind == kind && memcmp(e->adapterPort.wwn, port.wwn, sizeof port.wwn) == 0)
            return e;
    }
    RequestTallyEntry* e = static_cast<RequestTallyEntry*>(calloc(1, sizeof *e));
    if (e == nullptr)
        return nullptr;
    e->adapterPort = port;
    e->kind = kind;
    if (vectorAppend(tally->entries, e) == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

} // namespace

RequestTally* fcad_createRequestTally()
{
    RequestTally* t = static_cast<RequestTally*>(calloc(1, sizeof *t));
    if (t == nullptr)
        return nullptr;
    // Entries come from calloc, hence free as the vector's element destructor.
    t->entries = vectorCreateOwning(16, free);
    if (t->entries == nullptr) {
        free(t);
        return nullptr;
    }
    return t;
}

void fcad_destroyRequestTally(RequestTally* tally)
{
    if (tally == nullptr)
        return;
    vectorDestroy(tally->entries);
    free(tally);
}

void fcad_installRequestTally(RequestTally* tally)
{
    installed = tally;
}

void fcad_tallyPort(HBA_WWN adapterPort)
{
    if (installed != nullptr)
        installed->port = adapterPort;
}

void fcad_tallyScsi(int kind, HBA_STATUS status)
{
    if (installed != nullptr)
        fcad_tallyRequest(installed->port, kind, status);
}

void fcad_tallyOutsideFabric(HBA_WWN adapterPort)
{
    if (installed == nullptr)
        return;
    // Creates the entry if needed, so the mark is in place even before the first CT request.
    RequestTallyEntry* e = entryFor(installed, adapterPort, FCAD_REQUEST_CT);
    if (e != nullptr)
        e->ignored = 1;
}

void fcad_tallyRequest(HBA_WWN adapterPort, int kind, HBA_STATUS status)
{
    // Tested before the lookup, so a refused request does not even create an entry.
    if (installed == nullptr || status == HBA_STATUS_ERROR_ILLEGAL_WWN ||
        status == HBA_STATUS_ERROR_NOT_A_TARGET)
        return;
    RequestTallyEntry* e = entryFor(installed, adapterPort, kind);
    if (e == nullptr || e->ignored)
        return;
    e->sent++;
    // A failed attempt followed by a successful retry leaves sent 2, failed 1, and lastFailure
    // still holding the first status.
    if (status != HBA_STATUS_OK && status != HBA_STATUS_SCSI_CHECK_CONDITION) {
        e->failed++;
        e->lastFailure = status;
    }
}

const char* fcad_requestKindName(int kind)
{
    return kind >= 0 && kind < FCAD_REQUEST_KINDS ? kKindNames[kind] : "?";
}
