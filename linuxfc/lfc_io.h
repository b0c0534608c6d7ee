// Commands through the kernel: SCSI CDBs by SG_IO (sg_io_hdr) on a SCSI
// device node, CT and ELS requests by SG_IO (sg_io_v4) on an FC bsg node.
// Each call opens the node, sends one command and closes it again.
#ifndef QUILL_LFC_IO_H
#define QUILL_LFC_IO_H

#include "lfc.h"

constexpr unsigned LFC_SCSI_TIMEOUT_MS = 10000;
constexpr unsigned LFC_CT_TIMEOUT_MS = 30000;

struct LfcScsiResult {
    HBA_STATUS status = HBA_STATUS_ERROR;
    uint32_t dataLen = 0;  // bytes placed in the data buffer
    uint32_t senseLen = 0; // bytes placed in the sense buffer
    uint8_t scsiStatus = 0;
};

// Sends a CDB that reads `alloc` bytes into `data` from the device node.
// GOOD -> OK; CHECK CONDITION -> SCSI_CHECK_CONDITION with the sense; BUSY,
// TASK SET FULL -> ERROR_BUSY; no connection -> ERROR_UNAVAILABLE; time-out
// -> ERROR_TRY_AGAIN; anything else -> ERROR.
LfcScsiResult lfc_sendScsi(const std::string& node, const uint8_t* cdb, unsigned cdbLen, void* data,
                           uint32_t alloc, void* sense, uint32_t senseCap);

// FC bsg message codes and layouts (the kernel's, declared here).
constexpr uint32_t LFC_BSG_HOST_ELS_NOLOGIN = 0x80000003;
constexpr uint32_t LFC_BSG_HOST_CT = 0x80000004;
constexpr uint32_t LFC_BSG_RPORT_ELS = 0x40000001;
constexpr uint32_t LFC_BSG_RPORT_CT = 0x40000002;

struct __attribute__((packed)) LfcBsgRequest {
    uint32_t msgcode;
    union __attribute__((packed)) {
        struct __attribute__((packed)) {
            uint8_t commandCode;
            uint8_t portId[3];
        } hostEls;
        struct __attribute__((packed)) {
            uint8_t reserved;
            uint8_t portId[3];
            uint32_t preamble[3];
        } hostCt;
        struct __attribute__((packed)) {
            uint8_t elsCode;
        } rportEls;
        struct __attribute__((packed)) {
            uint32_t preamble[3];
        } rportCt;
        struct __attribute__((packed)) {
            uint64_t vendorId;
        } hostVendor;
    } u;
};
static_assert(sizeof(LfcBsgRequest) == 20, "fc_bsg_request is 20 bytes");

constexpr uint32_t LFC_CTELS_OK = 0, LFC_CTELS_REJECT = 1, LFC_CTELS_P_RJT = 2, LFC_CTELS_F_RJT = 3,
                   LFC_CTELS_P_BSY = 4, LFC_CTELS_F_BSY = 6;

struct LfcBsgReply {
    uint32_t result;
    uint32_t replyPayloadRcvLen;
    struct {
        uint32_t status;
        uint8_t action, reasonCode, reasonExplanation, vendorUnique;
    } ctels;
};
static_assert(sizeof(LfcBsgReply) == 16, "fc_bsg_reply is 16 bytes");

enum LfcBsgOutcome { LFC_BSG_DONE, LFC_BSG_REFUSED, LFC_BSG_FAILED };

struct LfcBsgResult {
    LfcBsgOutcome outcome = LFC_BSG_FAILED;
    HBA_STATUS status = HBA_STATUS_ERROR; // when Failed
    uint32_t received = 0;                // bytes in the answer buffer (Done)
    LfcBsgReply reply {};
};

// Sends one request on a bsg node. Refused: no node, or the driver does
// not serve this message code (EINVAL, EOPNOTSUPP, ENOSYS).
LfcBsgResult lfc_sendBsg(const std::string& node, const LfcBsgRequest& rq, const void* out, uint32_t outLen,
                         void* in, uint32_t inLen, unsigned timeoutMs);

#endif
