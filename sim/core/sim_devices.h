// What the simulated devices answer: SCSI commands of a target's logical
// units, CT requests to a fabric's configuration server, RNID of a port.
//
// Each responder writes at most `cap` bytes into its buffer and reports how
// many it wrote; none keeps state. The layouts follow SCSI Primary Commands
// (standard INQUIRY, VPD pages 00h, 80h, 83h, REPORT LUNS, READ CAPACITY(10),
// fixed-format sense data), FC-GS (fabric configuration server) and FC-LS
// (RNID node identification data).
#ifndef FCSIM_SIM_DEVICES_H
#define FCSIM_SIM_DEVICES_H

#include "sim_model.h"

#include <cstddef>
#include <cstdint>

namespace fcsim {

// Outcome of one SCSI command.
struct ScsiResult {
    uint8_t status = 0; // SCSI status: 0 GOOD, 2 CHECK CONDITION
    uint8_t key = 0, asc = 0, ascq = 0;
    size_t length = 0; // data bytes written
};

inline ScsiResult scsiCheck(uint8_t key, uint8_t asc, uint8_t ascq)
{
    ScsiResult r;
    r.status = 2;
    r.key = key;
    r.asc = asc;
    r.ascq = ascq;
    return r;
}

// INQUIRY through target port `port`; cdb1 bit 0 is EVPD, bit 1 CMDDT.
// `alloc` is the allocation length, already limited to the buffer.
ScsiResult scsiInquiry(const San& san, const Target& t, uint32_t port, uint64_t lun, uint8_t cdb1,
                       uint8_t page, uint8_t* buf, size_t alloc);
ScsiResult scsiReportLuns(const Target& t, uint8_t* buf, size_t alloc);
ScsiResult scsiReadCapacity(const San& san, const Target& t, uint64_t lun, uint8_t* buf, size_t alloc);
// READ CAPACITY (16) parameter data (SBC): 8-byte last block address,
// 4-byte block length, 20 bytes of zeros (no protection, no thin
// provisioning, one logical block per physical block).
constexpr size_t kReadCapacity16Size = 32;
ScsiResult scsiReadCapacity16(const San& san, const Target& t, uint64_t lun, uint8_t* buf, size_t alloc);

// Fixed-format sense data (18 bytes, response code 70h) cut to `cap`;
// returns the bytes written.
size_t scsiSense(const ScsiResult& r, uint8_t* buf, size_t cap);

// The logical unit's own designator the LUID of a mapping entry carries:
// the first logical-unit NAA, EUI-64 or T10 descriptor (header included).
// Returns its length, 0 when there is none.
size_t lunIdentifier(const San& san, const Target& t, const Lun& l, uint8_t* out, size_t cap);

// Outcome of one CT request.
struct CtResult {
    size_t length = 0; // response bytes written
    uint16_t code = 0; // 8002h accept, 8001h reject
    uint8_t reason = 0, explanation = 0;
};

// Answers a CT request reaching the management server of `fabric`.
CtResult ctServe(const San& san, uint32_t fabric, const uint8_t* req, size_t reqLen, uint8_t* rsp,
                 size_t cap);
// A reject (8001h) to `req` with the given reason and explanation.
CtResult ctReject(const uint8_t* req, size_t reqLen, uint8_t reason, uint8_t explanation, uint8_t* rsp,
                  size_t cap);

// RNID accept payload of the port `wwn` in data format `format` (DFh general
// topology, 76 bytes; 00h common data only, 24 bytes). Returns false when
// the port rejects the request (unknown format, RNID not supported).
bool rnidAnswer(const San& san, Wwn wwn, uint32_t format, uint8_t* buf, size_t cap, size_t& length,
                uint16_t* flags = nullptr);

} // namespace fcsim

#endif
