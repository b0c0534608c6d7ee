// A small fake kernel tree for the Linux FC library's unit tests: sysfs
// files and links written as the kernel shows them, device nodes as plain
// files, and an SG_IO seam that answers from the test.
#ifndef QUILL_TESTS_LFC_FIXTURE_H
#define QUILL_TESTS_LFC_FIXTURE_H

#include "lfc.h"
#include "tmppath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lfctest {

// A WWN as the FC-HBA calls take it (first byte most significant), and back.
inline HBA_WWN wwn(uint64_t v)
{
    HBA_WWN w;
    for (int i = 0; i < 8; i++)
        w.wwn[i] = static_cast<HBA_UINT8>(v >> (56 - 8 * i));
    return w;
}

inline uint64_t num(const HBA_WWN& w)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | w.wwn[i];
    return v;
}

// One SG_IO the library sent: the node's path below the root and either the
// SCSI header or the bsg header.
struct Sent {
    std::string node;
    bool bsg = false;
    std::vector<uint8_t> cdb;
    sg_io_hdr_t scsi {};
    sg_io_v4 v4 {};
    std::vector<uint8_t> request; // the FC bsg request
    std::vector<uint8_t> payload; // the bsg outgoing payload
};

// The test's answer: fills the header (and buffers) and returns the ioctl's
// result (-1 with errno set for a failure).
using Answer = std::function<int(Sent&, void* arg)>;

inline std::vector<Sent>& sentLog()
{
    static std::vector<Sent> log;
    return log;
}
inline Answer& answer()
{
    static Answer a;
    return a;
}
inline std::string& rootDir()
{
    static std::string r;
    return r;
}

inline int seam(int fd, unsigned long request, void* arg)
{
    if (request != SG_IO) {
        errno = ENOTTY;
        return -1;
    }
    char link[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    Sent s;
    if (n > 0) {
        link[n] = 0;
        s.node = link;
        if (s.node.compare(0, rootDir().size(), rootDir()) == 0)
            s.node = s.node.substr(rootDir().size());
    }
    if (*static_cast<int*>(arg) == 'Q') {
        s.bsg = true;
        s.v4 = *static_cast<sg_io_v4*>(arg);
        const uint8_t* rq = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(s.v4.request));
        s.request.assign(rq, rq + s.v4.request_len);
        const uint8_t* out = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(s.v4.dout_xferp));
        s.payload.assign(out, out + s.v4.dout_xfer_len);
    } else {
        s.scsi = *static_cast<sg_io_hdr_t*>(arg);
        s.cdb.assign(s.scsi.cmdp, s.scsi.cmdp + s.scsi.cmd_len);
    }
    int rc = answer() ? answer()(s, arg) : 0;
    int e = errno;
    sentLog().push_back(s);
    errno = e;
    return rc;
}

// Writes the answer of a SCSI command: status GOOD with these bytes.
inline int scsiGood(void* arg, const std::vector<uint8_t>& data)
{
    sg_io_hdr_t* h = static_cast<sg_io_hdr_t*>(arg);
    size_t n = std::min<size_t>(data.size(), h->dxfer_len);
    if (n)
        std::memcpy(h->dxferp, data.data(), n);
    h->resid = static_cast<int>(h->dxfer_len - n);
    h->status = 0;
    return 0;
}

// A bsg answer: reply status and payload.
inline int bsgAnswer(void* arg, uint32_t ctelsStatus, const std::vector<uint8_t>& in, uint8_t reason = 0,
                     uint8_t explanation = 0)
{
    sg_io_v4* v = static_cast<sg_io_v4*>(arg);
    uint8_t* reply = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(v->response));
    size_t n = std::min<size_t>(in.size(), v->din_xfer_len);
    if (n)
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(v->din_xferp)), in.data(), n);
    uint32_t words[4] = {0, static_cast<uint32_t>(n), ctelsStatus, 0};
    std::memcpy(reply, words, 16);
    reply[13] = reason;
    reply[14] = explanation;
    v->response_len = 16;
    v->din_resid = static_cast<int>(v->din_xfer_len - n);
    return 0;
}

class Tree {
public:
    Tree()
    {
        root_ = quilltest::tmpPath("lfc-" + std::to_string(++count()));
        rmrf(root_);
        mkdirs(root_);
        rootDir() = root_ + "/";
    }
    ~Tree()
    {
        rmrf(root_);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::string& root() const
    {
        return root_;
    }

    // A file below the root with this content (folders made as needed).
    void file(const std::string& rel, const std::string& content)
    {
        std::string p = root_ + "/" + rel;
        mkdirs(p.substr(0, p.rfind('/')));
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << p;
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }
    void dir(const std::string& rel)
    {
        mkdirs(root_ + "/" + rel);
    }
    void link(const std::string& rel, const std::string& target)
    {
        std::string p = root_ + "/" + rel;
        mkdirs(p.substr(0, p.rfind('/')));
        unlink(p.c_str());
        ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0) << p;
    }
    void remove(const std::string& rel)
    {
        rmrf(root_ + "/" + rel);
    }

private:
    static int& count()
    {
        static int n = 0;
        return n;
    }
    static void mkdirs(const std::string& p)
    {
        for (size_t i = 1; i <= p.size(); i++)
            if (i == p.size() || p[i] == '/')
                mkdir(p.substr(0, i).c_str(), 0755);
    }
    static void rmrf(const std::string& p)
    {
        std::string cmd = "rm -rf '" + p + "'";
        int rc = system(cmd.c_str());
        (void)rc;
    }
    std::string root_;
};

} // namespace lfctest

#endif
