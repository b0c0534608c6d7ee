// Sends one SG_IO request on a device node and prints what came back, for
// the tests of the simulated kernel:
//   sgio_probe scsi NODE CDB-HEX ALLOC      sg_io_hdr v3 (data from the device)
//   sgio_probe bsg NODE MSGCODE DID PAYLOAD-HEX ALLOC
//                                          sg_io_v4 with an FC bsg request
//   sgio_probe ioctl NODE                  a non-SG ioctl (TCGETS)
// Output: one line "rc=R errno=E" then the outcome fields and the data in hex.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns command-line text into one ioctl on an opened device node and prints the outcome in a form
// a test can compare. The two SG_IO modes decode a hex argument into bytes, size an input buffer
// from the last argument, fill the header with pointers into those local buffers, issue the ioctl
// and print the result fields before the hex data. The buffers must outlive the ioctl because the
// header holds bare addresses. Bad usage exits with 2 and a failed open with 1, while a failing
// ioctl still exits with 0, its rc and errno being printed.
std::vector<uint8_t> fromHex(const char* s)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (; *s; s++)
        if (*s != ' ')
            digits += *s;
    // Digits pair up after spaces are dropped, so "12 0" yields one byte, 0x12, and the leftover
    // digit is ignored.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

void printHex(const char* label, const uint8_t* p, size_t n)
{
    std::printf("%s=", label);
    for (size_t i = 0; i < n; i++)
        std::printf("%02x", p[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    int fd = open(argv[2], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::printf("open errno=%d\n", errno);
        return 1;
    }
    std::string mode = argv[1];
    if (mode == "scsi" && argc == 5) {
        std::vector<uint8_t> cdb = fromHex(argv[3]);
        // Base 0 accepts decimal, 0x-prefixed hex and octal, so 96 and 0x60 both give a 96-byte
        // buffer.
        std::vector<uint8_t> data(std::strtoul(argv[4], nullptr, 0));
        uint8_t sense[32] = {};
        sg_io_hdr_t h = {};
        h.interface_id = 'S';
        h.dxfer_direction = SG_DXFER_FROM_DEV;
        h.cmd_len = static_cast<unsigned char>(cdb.size());
        h.cmdp = cdb.data();
        h.dxfer_len = static_cast<unsigned>(data.size());
        h.dxferp = data.data();
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        h.timeout = 10000;
        int rc = ioctl(fd, SG_IO, &h);
        std::printf("rc=%d errno=%d\n", rc, rc ? errno : 0);
        std::printf("status=0x%02x host=0x%02x driver=0x%02x resid=%d sb=%u\n", h.status, h.host_status,
                    h.driver_status, h.resid, h.sb_len_wr);
        printHex("sense", sense, h.sb_len_wr);
        // resid is the part of the buffer left unfilled: ALLOC 96 with resid 60 prints 36 bytes.
        // After a failed ioctl the length is 0 and the line is just "data=".
        printHex("data", data.data(),
                 rc == 0 && h.resid >= 0 ? data.size() - static_cast<size_t>(h.resid) : 0);
    } else if (mode == "bsg" && argc == 7) {
        uint8_t req[20] = {};
        uint32_t msg = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
        uint32_t did = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
        std::vector<uint8_t> payload = fromHex(argv[5]);
        std::memcpy(req, &msg, 4);
        // Host requests: a code or reserved byte, then the D_ID.
        req[4] = payload.empty() ? 0 : ((msg & 0x80000000u) && msg != 0x80000004u ? payload[0] : 0);
        // For 0x80000003 and a payload starting with 78 the line above stores 0x78, and for
        // 0x80000004 it stores 0. A code such as 0x40000001 fails the test on bit 31 there and
        // gets its payload byte here.
        if (msg & 0x40000000u)
            req[4] = payload.empty() ? 0 : payload[0];
        req[5] = static_cast<uint8_t>(did >> 16);
        req[6] = static_cast<uint8_t>(did >> 8);
        req[7] = static_cast<uint8_t>(did);
        // Zeroed so that an ioctl failing without a reply prints zeros and not stack contents.
        uint8_t reply[16] = {};
        std::vector<uint8_t> din(std::strtoul(argv[6], nullptr, 0));
        sg_io_v4 v = {};
        v.guard = 'Q';
        v.protocol = BSG_PROTOCOL_SCSI;
        v.subprotocol = BSG_SUB_PROTOCOL_SCSI_TRANSPORT;
        v.request = reinterpret_cast<uintptr_t>(req);
        v.request_len = sizeof req;
        v.response = reinterpret_cast<uintptr_t>(reply);
        v.max_response_len = sizeof reply;
        v.dout_xferp = reinterpret_cast<uintptr_t>(payload.data());
        v.dout_xfer_len = static_cast<uint32_t>(payload.size());
        v.din_xferp = reinterpret_cast<uintptr_t>(din.data());
        v.din_xfer_len = static_cast<uint32_t>(din.size());
        v.timeout = 30000;
        int rc = ioctl(fd, SG_IO, &v);
        std::printf("rc=%d errno=%d\n", rc, rc ? errno : 0);
        uint32_t result, rcv, status;
        std::memcpy(&result, reply, 4);
        std::memcpy(&rcv, reply + 4, 4);
        std::memcpy(&status, reply + 8, 4);
        std::printf("result=%u rcv=%u ctels=%u reason=0x%02x resid=%d\n", result, rcv, status, reply[13],
                    v.din_resid);
        // rcv comes from the reply, so it is capped at the buffer size before it is used as a read
        // length.
        printHex("data", din.data(), rc == 0 ? std::min<size_t>(rcv, din.size()) : 0);
    } else if (mode == "ioctl") {
        struct termios t;
        int rc = ioctl(fd, TCGETS, &t);
        std::printf("rc=%d errno=%d\n", rc, rc ? errno : 0);
    } else {
        return 2;
    }
    close(fd);
    return 0;
}
