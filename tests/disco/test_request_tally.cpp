// The request tally: which statuses are failures, which requests are not
// counted, and that nothing is counted without an installed tally.
#include <gtest/gtest.h>

#include "request_tally.h"
#include "vector.h"

namespace {

// The ports differ only in their last byte, so the checks below can tell entries apart by wwn[7]
// alone.
HBA_WWN port(int last)
{
    HBA_WWN w = {{0x10, 0, 0, 0, 0, 0, 0, static_cast<HBA_UINT8>(last)}};
    return w;
}

const RequestTallyEntry* entry(RequestTally* t, int i)
{
    return static_cast<const RequestTallyEntry*>(vectorElementAt(t->entries, i));
}

TEST(RequestTally, CountsAttemptsPerPortAndKind)
{
    fcad_tallyScsi(FCAD_REQUEST_INQUIRY, HBA_STATUS_ERROR); // none installed: nothing
    RequestTally* t = fcad_createRequestTally();
    ASSERT_NE(t, nullptr);
    fcad_installRequestTally(t);
    // The SCSI tally calls carry no port, so they are charged to the port set here until the next
    // fcad_tallyPort call.
    fcad_tallyPort(port(1));
    fcad_tallyScsi(FCAD_REQUEST_INQUIRY, HBA_STATUS_SCSI_CHECK_CONDITION); // the device answered
    fcad_tallyScsi(FCAD_REQUEST_INQUIRY, HBA_STATUS_ERROR_UNAVAILABLE);
    fcad_tallyScsi(FCAD_REQUEST_REPORT_LUNS, HBA_STATUS_ERROR_NOT_A_TARGET); // never sent
    fcad_tallyScsi(FCAD_REQUEST_REPORT_LUNS, HBA_STATUS_ERROR_ILLEGAL_WWN);
    fcad_tallyScsi(FCAD_REQUEST_READ_CAPACITY, HBA_STATUS_ERROR_INVALID_LUN); // no device node
    fcad_tallyPort(port(2));
    // From here the CT request of port 2 leaves sent and failed at zero and shows in ignored
    // instead.
    fcad_tallyOutsideFabric(port(2));
    fcad_tallyRequest(port(2), FCAD_REQUEST_CT, HBA_STATUS_ERROR);
    // The explicit port wins over the current one, which is still port 2.
    fcad_tallyRequest(port(1), FCAD_REQUEST_CT, HBA_STATUS_ERROR_TRY_AGAIN);
    // Removed before the last call, which would otherwise open a fifth entry, INQUIRY on port 2,
    // and break the size check.
    fcad_installRequestTally(nullptr);
    fcad_tallyScsi(FCAD_REQUEST_INQUIRY, HBA_STATUS_ERROR);

    struct Want {
        int port, kind;
        uint32_t sent, failed;
        HBA_STATUS last;
        int ignored;
    };
    // Entries stand in the order of their first counted request. INQUIRY on port 1 was sent twice,
    // but a check condition is an answer, so one failure remains. The two REPORT LUNS statuses
    // open no entry at all.
    const Want want[] = {
        {1, FCAD_REQUEST_INQUIRY, 2, 1, HBA_STATUS_ERROR_UNAVAILABLE, 0},
        {1, FCAD_REQUEST_READ_CAPACITY, 1, 1, HBA_STATUS_ERROR_INVALID_LUN, 0},
        {2, FCAD_REQUEST_CT, 0, 0, 0, 1},
        {1, FCAD_REQUEST_CT, 1, 1, HBA_STATUS_ERROR_TRY_AGAIN, 0},
    };
    ASSERT_EQ(vectorSize(t->entries), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        const RequestTallyEntry* e = entry(t, static_cast<int>(i));
        EXPECT_EQ(e->adapterPort.wwn[7], want[i].port) << i;
        EXPECT_EQ(e->kind, want[i].kind) << i;
        EXPECT_EQ(e->sent, want[i].sent) << i;
        EXPECT_EQ(e->failed, want[i].failed) << i;
        EXPECT_EQ(e->lastFailure, want[i].last) << i;
        EXPECT_EQ(e->ignored, want[i].ignored) << i;
    }
    EXPECT_STREQ(fcad_requestKindName(FCAD_REQUEST_READ_CAPACITY), "READ CAPACITY");
    fcad_destroyRequestTally(t);
    fcad_destroyRequestTally(nullptr);
}

} // namespace
