// The fabric configuration server (GS type FAh, subtype 01h) of a simulated
// fabric, and RNID node identification data of simulated ports.
#include "sim_devices.h"
#include "sim_tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fcsim {

namespace {

// Answers CT requests from the simulated SAN's tables and, apart from that, builds RNID data for
// ports that are not switch ports. ctServe checks the request header, looks the operand name up as
// a switch or a switch port of the requesting fabric, and appends big-endian fields to a
// per-thread payload vector. Accepts and rejects both leave through finish, which puts a 16-byte
// header before the payload and applies the requester's size limit and then the buffer's.
// rnidAnswer does not use finish: it lays its answer out in a fixed local array and copies out
// what fits.
constexpr uint16_t kAccept = 0x8002;
constexpr uint16_t kReject = 0x8001;
// FC-GS reject reason codes and configuration server explanations.
constexpr uint8_t kReasonProtocol = 0x07;
constexpr uint8_t kReasonUnable = 0x09;
constexpr uint8_t kReasonNotSupported = 0x0B;
constexpr uint8_t kExplainNoneMore = 0x00;
// Also given when the request is too short to hold an operand name, not just when the name is not
// found.
constexpr uint8_t kExplainBadName = 0x01;

void be32(std::vector<uint8_t>& p, uint32_t v)
{
    p.push_back(static_cast<uint8_t>(v >> 24));
    p.push_back(static_cast<uint8_t>(v >> 16));
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
}

void name(std::vector<uint8_t>& p, Wwn w)
{
    uint8_t b[8];
    wwnToBytes(w, b);
    p.insert(p.end(), b, b + 8);
}

// Makes a fixed-width field: "ab" with width 4 becomes 'a', 'b', 0, 0. A string that fills the
// width is cut there and gets no terminating zero.
void text(std::vector<uint8_t>& p, const std::string& s, size_t width)
{
    size_t n = std::min(s.size(), width);
    p.insert(p.end(), s.begin(), s.begin() + static_cast<long>(n));
    p.insert(p.end(), width - n, 0);
}

CtResult finish(const uint8_t* req, size_t reqLen, uint16_t code, uint8_t reason, uint8_t explanation,
                const std::vector<uint8_t>& payload, uint8_t* rsp, size_t cap)
{
    uint8_t h[16] = {};
    // The reply echoes the request's first 8 bytes; those a shorter request lacks stay zero.
    std::memcpy(h, req, std::min<size_t>(reqLen, 8));
    h[8] = static_cast<uint8_t>(code >> 8);
    h[9] = static_cast<uint8_t>(code);
    h[13] = reason;
    h[14] = explanation;
    size_t send = payload.size();
    // A non-zero maximum size (in words) limits the accept payload; the
    // residual tells how many words were left out.
    uint32_t maxWords = reqLen >= 12 ? (static_cast<uint32_t>(req[10]) << 8 | req[11]) : 0;
    if (maxWords && send > maxWords * 4u) {
        // Rounds up to whole words: 20 payload bytes under a limit of 3 words send 12 and leave a
        // residual of (8 + 3) / 4 = 2. A residual too large for the 16-bit field is reported as
        // FFFFh.
        size_t residual = (send - maxWords * 4u + 3) / 4;
        send = maxWords * 4u;
        h[10] = static_cast<uint8_t>(residual > 0xFFFF ? 0xFF : residual >> 8);
        h[11] = static_cast<uint8_t>(residual > 0xFFFF ? 0xFF : residual);
    }
    CtResult r;
    r.code = code;
    r.reason = reason;
    r.explanation = explanation;
    size_t k = std::min<size_t>(cap, 16);
    std::memcpy(rsp, h, k);
    r.length = k;
    // The buffer limit shows up only in the returned length; the residual in the header counts
    // just what the requester's own limit cut off.
    if (cap > 16) {
        size_t n = std::min(cap - 16, send);
        if (n)
            std::memcpy(rsp + 16, payload.data(), n);
        r.length += n;
    }
    return r;
}

// A switch that exists in another fabric is treated like an unknown name, so a fabric's server
// never describes foreign switches.
const Switch* findSwitch(const San& san, uint32_t fabric, Wwn w)
{
    auto it = san.switchByWwn.find(w);
    if (it == san.switchByWwn.end() || san.switches[it->second].fabric != fabric)
        return nullptr;
    return &san.switches[it->second];
}

const SwitchPort* findSwitchPort(const San& san, uint32_t fabric, Wwn w)
{
    const PortRef* r = sanFindPort(san, w);
    // The kind must be tested first: a and b index a switch and its port only for a switch port
    // reference.
    if (!r || r->kind != PortKind::Switch || san.switches[r->a].fabric != fabric)
        return nullptr;
    return &san.switches[r->a].ports[r->b];
}

} // namespace

CtResult ctReject(const uint8_t* req, size_t reqLen, uint8_t reason, uint8_t explanation, uint8_t* rsp,
                  size_t cap)
{
    static const std::vector<uint8_t> none;
    return finish(req, reqLen, kReject, reason, explanation, none, rsp, cap);
}

// Bytes 0 to 9 of the request are read before its length is looked at, so callers must supply at
// least those.
CtResult ctServe(const San& san, uint32_t fabric, const uint8_t* req, size_t reqLen, uint8_t* rsp, size_t cap)
{
    if (req[0] != 0x01)
        return ctReject(req, reqLen, kReasonProtocol, kExplainNoneMore, rsp, cap);
    uint16_t code = static_cast<uint16_t>(req[8] << 8 | req[9]);
    if (req[4] != 0xFA || req[5] != 0x01 || !ctCommandName(code))
        return ctReject(req, reqLen, kReasonNotSupported, kExplainNoneMore, rsp, cap);
    // Reused by later calls on the same thread to save allocations, hence the clear. finish copies
    // the bytes out before returning, so nothing may keep a reference to it.
    static thread_local std::vector<uint8_t> p;
    p.clear();
    const Fabric& fab = san.fabrics[fabric];
    // Handled before the length check because this command takes no operand name.
    if (code == kGIEL) {
        be32(p, static_cast<uint32_t>(fab.switches.size()));
        for (uint32_t si : fab.switches) {
            name(p, san.switches[si].wwn);
            p.insert(p.end(), {0, 0, 0, san.switches[si].type});
        }
        return finish(req, reqLen, kAccept, 0, 0, p, rsp, cap);
    }
    // The operand is the 8-byte name at offset 16, so 24 bytes are the least that can hold it.
    if (reqLen < 24)
        return ctReject(req, reqLen, kReasonUnable, kExplainBadName, rsp, cap);
    Wwn operand = wwnFromBytes(req + 16);
    switch (code) {
    case kGIET:
    case kGDID:
    case kGMID:
    case kGFN:
    case kGIELN:
    case kGMAL:
    case kGIEIL:
    case kGPL: {
        const Switch* s = findSwitch(san, fabric, operand);
        if (!s)
            return ctReject(req, reqLen, kReasonUnable, kExplainBadName, rsp, cap);
        switch (code) {
        case kGIET: be32(p, s->type); break;
        // The domain goes in the top byte of a 24-bit address: domain 5 gives the word 00050000h.
        case kGDID: p.insert(p.end(), {0, s->domainId, 0, 0}); break;
        case kGMID: be32(p, s->mgmtId & 0xFFFFFF); break;
        case kGFN: name(p, fab.wwn); break;
        case kGIELN:
            p.push_back(static_cast<uint8_t>(s->logicalName.size()));
            // Padded to 255 bytes, so with the length byte before it the payload is 256 bytes, a
            // whole number of words.
            text(p, s->logicalName, 255);
            break;
        case kGMAL:
            be32(p, static_cast<uint32_t>(s->mgmtAddresses.size()));
            for (const std::string& a : s->mgmtAddresses)
                text(p, a, 256);
            break;
        case kGIEIL: {
            std::vector<uint8_t> list;
            // Four strings in this fixed order, each ended by a zero; an empty one still adds its
            // zero, which keeps the later ones in their places.
            for (const std::string* t : {&s->vendor, &s->model, &s->release, &s->vendorInfo}) {
                list.insert(list.end(), t->begin(), t->end());
                list.push_back(0);
            }
            // Pads with zeros to whole words, 13 bytes becoming 16, and the length byte that
            // follows counts the padding.
            list.resize((list.size() + 3) / 4 * 4, 0);
            p.insert(p.end(), {0, 0, 0, static_cast<uint8_t>(list.size())});
            p.insert(p.end(), list.begin(), list.end());
            break;
        }
        default: // GPL
            be32(p, static_cast<uint32_t>(s->ports.size()));
            for (const SwitchPort& sp : s->ports) {
                name(p, sp.wwn);
                p.insert(p.end(), {0, sp.moduleType, sp.txType, sp.type});
            }
            break;
        }
        return finish(req, reqLen, kAccept, 0, 0, p, rsp, cap);
    }
    // Every remaining code is taken to name a switch port, and the inner default answers as GAPNL.
    // A command newly known to ctCommandName therefore needs its own case here or above.
    default: {
        const SwitchPort* sp = findSwitchPort(san, fabric, operand);
        if (!sp)
            return ctReject(req, reqLen, kReasonUnable, kExplainBadName, rsp, cap);
        switch (code) {
        case kGPT: be32(p, sp->type); break;
        case kGPPN: be32(p, sp->number); break;
        case kGPS:
            be32(p, sp->type);
            be32(p, sp->state);
            break;
        default: // GAPNL
            be32(p, static_cast<uint32_t>(sp->attached.size()));
            for (const Attached& a : sp->attached) {
                name(p, a.wwn);
                p.insert(p.end(), {0, 0, a.flags, a.type});
            }
            break;
        }
        return finish(req, reqLen, kAccept, 0, 0, p, rsp, cap);
    }
    }
}

// On false, buf, length and flagsOut are left untouched, so the caller must not read them.
bool rnidAnswer(const San& san, Wwn wwn, uint32_t format, uint8_t* buf, size_t cap, size_t& length,
                uint16_t* flagsOut)
{
    const PortRef* ref = sanFindPort(san, wwn);
    if (!ref || ref->kind == PortKind::Switch)
        return false;
    // Stands in for ports that are neither Target nor Other, which have no Rnid of their own here;
    // the defaults of Rnid then decide whether they answer.
    static const Rnid plain;
    const Rnid* r = &plain;
    if (ref->kind == PortKind::Target)
        r = &san.targets[ref->a].rnid;
    else if (ref->kind == PortKind::Other)
        r = &san.others[ref->a].rnid;
    if (!r->supported || (format != 0xDF && format != 0x00))
        return false;
    const PortInfo* pi = sanPortInfo(san, wwn);
    // Sized for the longer format: 4 bytes of reply code, 4 of header, 16 of common data and 52 of
    // specific data make 76. Bytes not set below, such as 72 and 73, go out as zero.
    uint8_t d[76] = {};
    d[0] = 0x02; // LS_ACC
    d[4] = static_cast<uint8_t>(format);
    d[5] = 16;                      // common identification data length
    d[7] = format == 0xDF ? 52 : 0; // specific identification data length
    wwnToBytes(pi->portWWN, d + 8);
    wwnToBytes(pi->nodeWWN, d + 16);
    size_t n = 24;
    if (format == 0xDF) {
        std::memcpy(d + 24, r->vendorUnique, 16);
        auto put32 = [&d](size_t off, uint32_t v) {
            d[off] = static_cast<uint8_t>(v >> 24);
            d[off + 1] = static_cast<uint8_t>(v >> 16);
            d[off + 2] = static_cast<uint8_t>(v >> 8);
            d[off + 3] = static_cast<uint8_t>(v);
        };
        put32(40, r->associatedType);
        put32(44, r->physicalPort);
        put32(48, r->attachedNodes);
        d[52] = r->nodeManagement;
        d[53] = r->ipVersion;
        d[54] = static_cast<uint8_t>(r->udpPort >> 8);
        d[55] = static_cast<uint8_t>(r->udpPort);
        std::memcpy(d + 56, r->ipAddress, 16);
        d[74] = static_cast<uint8_t>(r->flags >> 8);
        d[75] = static_cast<uint8_t>(r->flags);
        n = 76;
    }
    // The flags are handed back even for format 00h, whose 24 bytes do not carry them, and however
    // small cap is.
    if (flagsOut)
        *flagsOut = r->flags;
    // A zero cap still counts as an answer: nothing is copied, length is 0 and the result is true.
    length = std::min(cap, n);
    if (length)
        std::memcpy(buf, d, length);
    return true;
}

} // namespace fcsim
