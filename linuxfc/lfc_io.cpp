// SG_IO on SCSI device nodes and FC bsg nodes, with the mapping of every
// kernel answer to an FC-HBA status.
#include "lfc_io.h"
#include "lfc_sys.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Sends one command per call to a device node through SG_IO and turns the answer into an HBA
// status. Both senders open the node, fill a kernel header, go through sendIoctl, save errno,
// close the node and only then judge the result. The SCSI path checks the host byte, the driver
// byte and the SCSI status in that order; the bsg path checks the ioctl, the reply's result and
// the transport fields. The bsg path also tells a refused request from a failed one, so that a
// caller can try another route. No descriptor outlives its call.
int sendIoctl(int fd, void* arg)
{
    LfcIoctlFn fn = lfc_getState().ioctlFn;
    for (;;) {
        int rc = fn ? fn(fd, SG_IO, arg) : ioctl(fd, SG_IO, arg);
        // A signal that interrupts the ioctl does not surface as a failure: the same request is
        // issued again until it gets another answer.
        if (rc < 0 && errno == EINTR)
            continue;
        return rc;
    }
}

// Device nodes are opened read-write; a node that refuses writing is
// tried read-only (SG_IO then still carries reading commands).
int openNode(const std::string& node)
{
    int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // When the second open fails too, errno is the one from that read-only attempt, and the
    // callers report it.
    return fd;
}

// Sorts errno by what the caller can do: a time-out is worth a retry, a busy device may free up,
// and a missing device or link is unavailable. Any other value becomes the plain error.
HBA_STATUS errnoStatus(int e)
{
    switch (e) {
    case ETIMEDOUT: return HBA_STATUS_ERROR_TRY_AGAIN;
    case EBUSY:
    case EAGAIN: return HBA_STATUS_ERROR_BUSY;
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case ENOLINK:
    case ECONNREFUSED: return HBA_STATUS_ERROR_UNAVAILABLE;
    default: return HBA_STATUS_ERROR;
    }
}

// Host byte (DID_*) of the SCSI mid layer.
constexpr unsigned kDidOk = 0x00, kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03,
                   kDidBadTarget = 0x04, kDidImmRetry = 0x0c, kDidRequeue = 0x0d,
                   kDidTransportDisrupted = 0x0e, kDidTransportFailfast = 0x0f;
// Driver byte: DRIVER_TIMEOUT.
constexpr unsigned kDriverTimeout = 0x06;

// Transient transport trouble maps to try-again, a lost or absent target to unavailable. Only host
// byte 0 gives OK, so a nonzero byte never reads as success.
HBA_STATUS hostStatus(unsigned host)
{
    switch (host) {
    case kDidOk: return HBA_STATUS_OK;
    case kDidNoConnect:
    case kDidBadTarget:
    case kDidTransportFailfast: return HBA_STATUS_ERROR_UNAVAILABLE;
    case kDidTimeOut:
    case kDidImmRetry:
    case kDidRequeue:
    case kDidTransportDisrupted: return HBA_STATUS_ERROR_TRY_AGAIN;
    case kDidBusBusy: return HBA_STATUS_ERROR_BUSY;
    default: return HBA_STATUS_ERROR;
    }
}

// A node that cannot be opened or whose SG_IO fails: traced once per node
// and load, with the errno, so a scan whose every request fails says why.
void traceFailure(const std::string& node, const char* what, int e)
{
    lfc_traceOnce("io " + node, "%s: %s failed: %s (errno %d)", node.c_str(), what, std::strerror(e), e);
}

// These errnos mean that the request itself is not served, as opposed to one that was tried and
// went wrong.
bool refusedErrno(int e)
{
    return e == EINVAL || e == EOPNOTSUPP || e == ENOSYS || e == ENOTTY;
}

} // namespace

// The CDB may have at most 16 bytes, the size of the local copy, and data must have room for alloc
// bytes.
LfcScsiResult lfc_sendScsi(const std::string& node, const uint8_t* cdb, unsigned cdbLen, void* data,
                           uint32_t alloc, void* sense, uint32_t senseCap)
{
    LfcScsiResult r;
    int fd = node.empty() ? -1 : openNode(node);
    // An empty node name is never opened, so errno says nothing about it; it is answered as an
    // invalid LUN and not traced.
    if (fd < 0) {
        int e = errno;
        if (!node.empty())
            traceFailure(node, "open", e);
        r.status = node.empty() ? HBA_STATUS_ERROR_INVALID_LUN : errnoStatus(e);
        return r;
    }
    uint8_t senseBuf[252];
    std::memset(senseBuf, 0, sizeof senseBuf);
    uint8_t cdbCopy[16];
    std::memcpy(cdbCopy, cdb, cdbLen);
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    // With alloc 0 the command has no data phase, so data may then be null.
    h.dxfer_direction = alloc ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    h.cmd_len = static_cast<unsigned char>(cdbLen);
    h.cmdp = cdbCopy;
    h.dxfer_len = alloc;
    h.dxferp = data;
    h.mx_sb_len = sizeof senseBuf;
    h.sbp = senseBuf;
    h.timeout = LFC_SCSI_TIMEOUT_MS;
    int rc = sendIoctl(fd, &h);
    // errno is saved before close, which could overwrite it.
    int e = errno;
    close(fd);
    if (rc < 0) {
        traceFailure(node, "SG_IO", e);
        r.status = errnoStatus(e);
        return r;
    }
    // Stored before the checks below, so the caller gets the raw SCSI status even when the host or
    // driver byte decides the result.
    r.scsiStatus = h.status;
    if (h.host_status != kDidOk) {
        r.status = hostStatus(h.host_status);
        return r;
    }
    // Only the low four bits hold the driver code. A value of 0x08 (sense present) passes on to
    // the status switch, where CHECK CONDITION is handled.
    if ((h.driver_status & 0x0F) == kDriverTimeout) {
        r.status = HBA_STATUS_ERROR_TRY_AGAIN;
        return r;
    }
    switch (h.status) {
    case 0x00: {
        int resid = h.resid;
        uint32_t got = alloc;
        // The residue is the part not transferred: alloc 255 with resid 219 leaves 36 valid bytes.
        // A residue of alloc or more gives 0, and a negative one is ignored.
        if (resid > 0)
            got = static_cast<uint32_t>(resid) >= alloc ? 0 : alloc - static_cast<uint32_t>(resid);
        r.dataLen = got;
        r.status = HBA_STATUS_OK;
        return r;
    }
    case 0x02: {
        // The sense length is cut to the local buffer and then to the caller's: 18 bytes written
        // with a senseCap of 8 give 8.
        uint32_t n = h.sb_len_wr;
        if (n > sizeof senseBuf)
            n = sizeof senseBuf;
        if (n > senseCap)
            n = senseCap;
        if (sense && n)
            std::memcpy(sense, senseBuf, n);
        r.senseLen = n;
        r.status = HBA_STATUS_SCSI_CHECK_CONDITION;
        return r;
    }
    case 0x08: // BUSY
    case 0x28: // TASK SET FULL
        r.status = HBA_STATUS_ERROR_BUSY;
        return r;
    default: r.status = HBA_STATUS_ERROR; return r;
    }
}

LfcBsgResult lfc_sendBsg(const std::string& node, const LfcBsgRequest& rq, const void* out, uint32_t outLen,
                         void* in, uint32_t inLen, unsigned timeoutMs)
{
    LfcBsgResult r;
    int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        traceFailure(node, "open", e);
        // A missing node counts as refused, not failed, which lets the callers fall back to
        // another node.
        r.outcome = e == ENOENT ? LFC_BSG_REFUSED : LFC_BSG_FAILED;
        r.status = errnoStatus(e);
        return r;
    }
    LfcBsgRequest req = rq;
    struct sg_io_v4 v;
    std::memset(&v, 0, sizeof v);
    v.guard = 'Q';
    v.protocol = BSG_PROTOCOL_SCSI;
    v.subprotocol = BSG_SUB_PROTOCOL_SCSI_TRANSPORT;
    v.request_len = sizeof req;
    v.request = reinterpret_cast<uintptr_t>(&req);
    v.max_response_len = sizeof r.reply;
    // The kernel writes the reply straight into the result, so the CT or ELS status reaches the
    // caller along with the outcome.
    v.response = reinterpret_cast<uintptr_t>(&r.reply);
    v.dout_xfer_len = outLen;
    v.dout_xferp = reinterpret_cast<uintptr_t>(out);
    v.din_xfer_len = inLen;
    v.din_xferp = reinterpret_cast<uintptr_t>(in);
    v.timeout = timeoutMs;
    int rc = sendIoctl(fd, &v);
    int e = errno;
    close(fd);
    if (rc < 0) {
        traceFailure(node, "SG_IO", e);
        r.outcome = refusedErrno(e) ? LFC_BSG_REFUSED : LFC_BSG_FAILED;
        r.status = errnoStatus(e);
        return r;
    }
    // The unsigned field carries a negative errno: 0xFFFFFFEA becomes -22, EINVAL, and so a
    // refusal.
    int32_t result = static_cast<int32_t>(r.reply.result);
    if (result < 0) {
        r.outcome = refusedErrno(-result) ? LFC_BSG_REFUSED : LFC_BSG_FAILED;
        r.status = errnoStatus(-result);
        return r;
    }
    if (result > 0 || v.transport_status || v.device_status || v.driver_status) {
        r.outcome = LFC_BSG_FAILED;
        r.status = v.transport_status ? hostStatus(v.transport_status) : HBA_STATUS_ERROR;
        if (r.status == HBA_STATUS_OK)
            r.status = HBA_STATUS_ERROR;
        return r;
    }
    uint32_t got = r.reply.replyPayloadRcvLen;
    // The reported length is held to the buffer size: 5000 with inLen 4096 gives 4096. Done only
    // means that an answer came; a CT or ELS reject is still in reply.ctels.
    r.received = got > inLen ? inLen : got;
    r.outcome = LFC_BSG_DONE;
    r.status = HBA_STATUS_OK;
    return r;
}
