// Memory running out inside every FC-HBA entry point: with operator new
// failing from its n-th call on (n = 0, 1, 2, ... until the call gets
// through), each call answers its own failure value, never throws, leaks no
// descriptor, and the same call made again answers as if the failed one had
// not been made (no half-built list or view is left behind).
#include "lfc_san.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <new>

using namespace lfctest;

namespace {

// Allocations left before operator new fails; every later one fails too.
// Negative: nothing fails.
long gBudget = -1;
// Set only by a failure forced through the budget. The test clears it before each limited call and
// reads it afterwards: still false means the call got all the memory it asked for, which ends the
// search for that entry point.
bool gFailed = false;
// Counts trace messages containing "out of memory". It is a global because the trace hook is a
// lambda without captures, and it is cleared before each limited call.
int gGuardTraces = 0;

} // namespace

// Every plain form of new and delete is replaced, so that all of them come
// from one heap (malloc) and fail by one budget.
void* operator new(std::size_t n)
{
    // With a budget of 2 the first two calls take it to 1 and then 0 and get memory; the third
    // fails. The budget then stays at 0, so cleanup code that allocates fails as well, until the
    // test sets it back to -1.
    if (gBudget == 0) {
        gFailed = true;
        throw std::bad_alloc();
    }
    if (gBudget > 0)
        gBudget--;
    // malloc(0) may return null, while new must give a real pointer for a zero size, so one byte
    // is asked for instead.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    // Real exhaustion also throws but leaves gFailed alone, so it is not taken for a forced
    // failure.
    throw std::bad_alloc();
}

void* operator new[](std::size_t n)
{
    return operator new(n);
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // A forced failure still sets gFailed before it becomes a null pointer here, so code that
    // copes with null is counted as having met a failure.
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return operator new(n, std::nothrow);
}

// Not inlined: the compiler would take free() after a new for a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}

// The size is not needed, as free() finds the block by its pointer alone. Every other form of
// delete ends in the plain one, just as every new ends in malloc.
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

void operator delete[](void* p) noexcept
{
    operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}

namespace {

// All the keep() calls of one case must fit in this together; mapping() alone stores 8192 bytes.
constexpr size_t kOutSize = 16384;

// What one call answered: its value (status, count, version, or whether it
// gave a handle) and the bytes it wrote. Filled without allocating.
struct Outcome {
    uint64_t value = 0;
    size_t len = 0;
    // Only the first len bytes mean anything; the comparison does not look past them.
    unsigned char out[kOutSize];

    void keep(const void* p, size_t n)
    {
        std::memcpy(out + len, p, n);
        len += n;
    }
    // The lengths are compared before the bytes, so memcmp covers only what both sides have
    // stored.
    bool operator==(const Outcome& o) const
    {
        return value == o.value && len == o.len && std::memcmp(out, o.out, len) == 0;
    }
};

// Carries the handle opened by fresh() into the case's call; it is 0 for cases that need no open
// card.
struct Ctx {
    HBA_HANDLE h = 0;
};

// SG_IO answered GOOD (SCSI) or accepted (bsg), every data byte 0x02 (an
// ELS accept), without allocating.
int quietSeam(int, unsigned long, void* arg)
{
    // Both request structures begin with an int that names their kind, so it can be read before
    // the type is known: 'Q' marks sg_io_v4, and everything else is handled as sg_io_hdr_t.
    if (*static_cast<int*>(arg) == 'Q') {
        sg_io_v4* v = static_cast<sg_io_v4*>(arg);
        std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(v->din_xferp)), 0x02, v->din_xfer_len);
        // The second word reports the whole data-in length as received and the other three stay
        // zero. The answer depends on the request alone, so repeated calls can be compared byte
        // for byte.
        uint32_t reply[4] = {0, v->din_xfer_len, 0, 0};
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(v->response)), reply, sizeof reply);
        v->response_len = sizeof reply;
        return 0;
    }
    sg_io_hdr_t* h = static_cast<sg_io_hdr_t*>(arg);
    std::memset(h->dxferp, 0x02, h->dxfer_len);
    // No residue means the buffer was filled completely, and three zero status fields mean that
    // neither device, host nor driver reported an error.
    h->resid = 0;
    h->status = h->host_status = h->driver_status = 0;
    return 0;
}

// The count includes "." and ".." and the descriptor opendir itself uses: with three files open it
// gives 6. That surplus is the same every time, so only a difference between two counts matters.
int openFds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d))
        n++;
    if (d)
        closedir(d);
    return n;
}

const uint8_t kGiel[16] = {0x01, 0, 0, 0, 0xFA, 0x01, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0};
const char* kCard = "linuxfc-0000:0b:00";

// One row per entry point. The calls are lambdas without captures, so they convert to plain
// function pointers and need no allocation of their own.
struct EntryCase {
    const char* name;
    uint64_t failure; // the call's own failure value
    bool loaded;      // made on a loaded library
    bool handle;      // made on an open handle of the card
    void (*call)(Ctx&, Outcome&);
};

// HBA_FCPTARGETMAPPING(V2) with room for 8 entries.
template <typename Mapping>
void mapping(Outcome& o, HBA_STATUS (*fn)(Mapping*, Ctx&), Ctx& c)
{
    // The buffer is zeroed and then kept whole, so bytes the call leaves alone compare equal
    // between runs, and a stray or missing entry shows up as a difference.
    alignas(8) unsigned char buf[8192];
    std::memset(buf, 0, sizeof buf);
    Mapping* m = reinterpret_cast<Mapping*>(buf);
    m->NumberOfEntries = 8;
    o.value = fn(m, c);
    o.keep(buf, sizeof buf);
}

// Rows for calls that return nothing leave the outcome empty with value 0. They are checked for
// leaks, for exceptions and for the repeated call getting through, not for an answer.
const EntryCase kCases[] = {
    {"lfc_getVersion", 0, true, false, [](Ctx&, Outcome& o) { o.value = lfc_getVersion(); }},
    {"lfc_loadLibrary", HBA_STATUS_ERROR, false, false,
     [](Ctx&, Outcome& o) { o.value = lfc_loadLibrary(); }},
    {"lfc_freeLibrary", HBA_STATUS_ERROR, true, false, [](Ctx&, Outcome& o) { o.value = lfc_freeLibrary(); }},
    {"lfc_getNumberOfAdapters", 0, true, false,
     [](Ctx&, Outcome& o) { o.value = lfc_getNumberOfAdapters(); }},
    {"lfc_getAdapterName", HBA_STATUS_ERROR, true, false,
     [](Ctx&, Outcome& o) {
         // Zeroed so that the bytes behind the name's terminator are the same in every run.
         char name[256] = {0};
         o.value = lfc_getAdapterName(1, name);
         o.keep(name, sizeof name);
     }},
    {"lfc_openAdapter", 0, true, false,
     [](Ctx&, Outcome& o) { o.value = lfc_openAdapter(const_cast<char*>(kCard)) != 0; }},
    {"lfc_openAdapterByWWN", HBA_STATUS_ERROR, true, false,
     [](Ctx&, Outcome& o) {
         HBA_HANDLE h = 0;
         o.value = lfc_openAdapterByWWN(&h, wwn(kPort5));
         // Whether a handle was given is kept, not its number, so runs that number their handles
         // differently still compare equal.
         bool opened = h != 0;
         o.keep(&opened, sizeof opened);
     }},
    {"lfc_closeAdapter", 0, true, true, [](Ctx& c, Outcome&) { lfc_closeAdapter(c.h); }},
    {"lfc_getAdapterAttributes", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         HBA_ADAPTERATTRIBUTES a;
         // Clears the padding too, since the structure is later compared as raw bytes.
         std::memset(&a, 0, sizeof a);
         o.value = lfc_getAdapterAttributes(c.h, &a);
         o.keep(&a, sizeof a);
     }},
    {"lfc_getAdapterPortAttributes", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         HBA_PORTATTRIBUTES p;
         std::memset(&p, 0, sizeof p);
         o.value = lfc_getAdapterPortAttributes(c.h, 0, &p);
         o.keep(&p, sizeof p);
     }},
    {"lfc_getPortStatistics", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         HBA_PORTSTATISTICS s;
         std::memset(&s, 0, sizeof s);
         o.value = lfc_getPortStatistics(c.h, 0, &s);
         o.keep(&s, sizeof s);
     }},
    {"lfc_getDiscoveredPortAttributes", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         HBA_PORTATTRIBUTES p;
         std::memset(&p, 0, sizeof p);
         o.value = lfc_getDiscoveredPortAttributes(c.h, 0, 3, &p);
         o.keep(&p, sizeof p);
     }},
    {"lfc_getPortAttributesByWWN", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         HBA_PORTATTRIBUTES p;
         std::memset(&p, 0, sizeof p);
         o.value = lfc_getPortAttributesByWWN(c.h, wwn(kTape), &p);
         o.keep(&p, sizeof p);
     }},
    {"lfc_sendCTPassThru", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[64] = {0};
         o.value = lfc_sendCTPassThru(c.h, const_cast<uint8_t*>(kGiel), 16, rsp, sizeof rsp);
         o.keep(rsp, sizeof rsp);
     }},
    {"lfc_sendCTPassThruV2", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[64] = {0};
         // Goes in as the room in rsp and may be changed by the call, so it is kept as part of the
         // answer.
         HBA_UINT32 size = sizeof rsp;
         o.value = lfc_sendCTPassThruV2(c.h, wwn(kPort3), const_cast<uint8_t*>(kGiel), 16, rsp, &size);
         o.keep(rsp, sizeof rsp);
         o.keep(&size, sizeof size);
     }},
    {"lfc_refreshInformation", 0, true, true, [](Ctx& c, Outcome&) { lfc_refreshInformation(c.h); }},
    {"lfc_refreshAdapterConfiguration", 0, true, true,
     [](Ctx&, Outcome&) { lfc_refreshAdapterConfiguration(); }},
    {"lfc_resetStatistics", 0, true, true, [](Ctx& c, Outcome&) { lfc_resetStatistics(c.h, 0); }},
    {"lfc_getFcpTargetMapping", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         mapping<HBA_FCPTARGETMAPPING>(
             o, [](HBA_FCPTARGETMAPPING* m, Ctx& c) { return lfc_getFcpTargetMapping(c.h, m); }, c);
     }},
    {"lfc_getFcpTargetMappingV2", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         mapping<HBA_FCPTARGETMAPPINGV2>(
             o,
             [](HBA_FCPTARGETMAPPINGV2* m, Ctx& c) { return lfc_getFcpTargetMappingV2(c.h, wwn(kPort3), m); },
             c);
     }},
    {"lfc_sendRNID", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[76] = {0};
         HBA_UINT32 size = sizeof rsp;
         o.value = lfc_sendRNID(c.h, wwn(kDisk), PORT_WWN, rsp, &size);
         o.keep(rsp, sizeof rsp);
         o.keep(&size, sizeof size);
     }},
    {"lfc_sendRNIDV2", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[76] = {0};
         HBA_UINT32 size = sizeof rsp;
         o.value = lfc_sendRNIDV2(c.h, wwn(kPort3), wwn(kDisk), 0, 0xDF, rsp, &size);
         o.keep(rsp, sizeof rsp);
         o.keep(&size, sizeof size);
     }},
    {"lfc_sendScsiInquiry", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         // The sense buffer is passed because the call takes one; only the response data goes into
         // the outcome.
         uint8_t rsp[96] = {0}, sense[18] = {0};
         o.value = lfc_sendScsiInquiry(c.h, wwn(kDisk), 0, 0, 0, rsp, sizeof rsp, sense, sizeof sense);
         o.keep(rsp, sizeof rsp);
     }},
    {"lfc_scsiInquiryV2", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[96] = {0}, sense[18] = {0};
         HBA_UINT32 size = sizeof rsp, senseSize = sizeof sense;
         HBA_UINT8 status = 0xFF;
         // The 1 asks for a vital product data page and 0x83 names it, whereas the older inquiry
         // call above asks for the standard data with 0 and 0.
         o.value = lfc_scsiInquiryV2(c.h, wwn(kPort3), wwn(kDisk), 0, 1, 0x83, rsp, &size, &status, sense,
                                     &senseSize);
         o.keep(rsp, sizeof rsp);
         o.keep(&size, sizeof size);
     }},
    {"lfc_sendReportLUNs", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[64] = {0}, sense[18] = {0};
         o.value = lfc_sendReportLUNs(c.h, wwn(kDisk), rsp, sizeof rsp, sense, sizeof sense);
         o.keep(rsp, sizeof rsp);
     }},
    {"lfc_scsiReportLUNsV2", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[64] = {0}, sense[18] = {0};
         HBA_UINT32 size = sizeof rsp, senseSize = sizeof sense;
         HBA_UINT8 status = 0xFF;
         o.value = lfc_scsiReportLUNsV2(c.h, wwn(kPort3), wwn(kDisk), rsp, &size, &status, sense, &senseSize);
         o.keep(rsp, sizeof rsp);
         o.keep(&size, sizeof size);
     }},
    {"lfc_sendReadCapacity", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[8] = {0}, sense[18] = {0};
         o.value = lfc_sendReadCapacity(c.h, wwn(kTape), 0, rsp, sizeof rsp, sense, sizeof sense);
         o.keep(rsp, sizeof rsp);
     }},
    {"lfc_scsiReadCapacityV2", HBA_STATUS_ERROR, true, true,
     [](Ctx& c, Outcome& o) {
         uint8_t rsp[32] = {0}, sense[18] = {0};
         HBA_UINT32 size = sizeof rsp, senseSize = sizeof sense;
         HBA_UINT8 status = 0xFF;
         o.value =
             lfc_scsiReadCapacityV2(c.h, wwn(kPort3), wwn(kDisk), 0, rsp, &size, &status, sense, &senseSize);
         o.keep(rsp, sizeof rsp);
         o.keep(&size, sizeof size);
     }},
    {"lfc_getVendorLibraryAttributes", 0, true, false,
     [](Ctx&, Outcome& o) {
         HBA_LIBRARYATTRIBUTES a;
         std::memset(&a, 0, sizeof a);
         o.value = lfc_getVendorLibraryAttributes(&a);
         o.keep(&a, sizeof a);
     }},
};

class LfcBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree, root and hooks are set here once; the library itself is loaded by fresh(),
        // which therefore has to run after this.
        buildSan(tree);
        lfc_setRoot(tree.root().c_str());
        lfc_setIoctl(quietSeam);
        lfc_setTrace([](const char* m) {
            // This hook can run while the budget is still 0, so it must not use new; a string
            // search and a counter do not.
            if (std::strstr(m, "out of memory"))
                gGuardTraces++;
        });
    }
    void TearDown() override
    {
        // Comes first because an exception out of a call would skip the reset in the test body,
        // and the cleanup would then run without memory.
        gBudget = -1;
        // Frees until the answer is no longer OK, however many loads are outstanding. The root and
        // hooks are taken away only afterwards, so they are still there while the library shuts
        // down.
        while (lfc_freeLibrary() == HBA_STATUS_OK) { }
        lfc_setRoot(nullptr);
        lfc_setIoctl(nullptr);
        lfc_setTrace(nullptr);
    }

    // The library as just loaded (or not loaded), with the card open.
    void fresh(const EntryCase& k)
    {
        // Every attempt must start from the same state; otherwise allocation n would not be the
        // same allocation from one attempt to the next.
        while (lfc_freeLibrary() == HBA_STATUS_OK) { }
        if (k.loaded) {
            ASSERT_EQ(lfc_loadLibrary(), HBA_STATUS_OK);
        }
        // Opened anew each time, since the library was just freed and one of the cases closes the
        // handle.
        ctx.h = k.handle ? lfc_openAdapter(const_cast<char*>(kCard)) : 0;
        if (k.handle) {
            ASSERT_NE(ctx.h, 0u);
        }
    }

    Tree tree;
    Ctx ctx;
    // The answer with unlimited memory, the answer under the budget, and the answer of the
    // repeated call.
    Outcome want, got, again;
};

// For a call that makes three allocations, n = 0, 1 and 2 each fail one of them and n = 3 gets
// through, which adds 3 to points and moves on to the next entry point.
TEST_F(LfcBoundary, EveryEntryPointAnswersItsFailureValueWhenMemoryRunsOut)
{
    size_t points = 0;
    for (const EntryCase& k : kCases) {
        fresh(k);
        want = Outcome();
        k.call(ctx, want);
        for (long n = 0;; n++) {
            // Stops the test if a call never gets through, instead of looping forever.
            ASSERT_LT(n, 100000) << k.name;
            fresh(k);
            // Counted after fresh(), so descriptors held by the loaded library and the open card
            // belong to the baseline.
            int fds = openFds();
            gGuardTraces = 0;
            got = Outcome();
            gFailed = false;
            // Set last before the call and lifted right after it, so allocations by the test and
            // by gtest are neither counted nor failed.
            gBudget = n;
            k.call(ctx, got);
            gBudget = -1;
            EXPECT_EQ(openFds(), fds) << k.name << ", allocation " << n;
            if (!gFailed) {
                EXPECT_TRUE(got == want) << k.name << " with room for every allocation";
                points += static_cast<size_t>(n);
                break;
            }
            // The failure value, traced once; or, where the code made do
            // without the memory (a sort's scratch buffer), the right answer.
            if (!(got == want)) {
                EXPECT_EQ(got.value, k.failure) << k.name << ", allocation " << n << " failed";
                EXPECT_EQ(gGuardTraces, 1) << k.name << ", allocation " << n << " failed";
            }
            // Holds for right answers too: one failed call may report the lack of memory once, not
            // once per level it passes through.
            EXPECT_LE(gGuardTraces, 1) << k.name;
            if (!k.loaded) {
                // Has to come before the repeated call below, which loads the library.
                EXPECT_EQ(lfc_freeLibrary(), HBA_STATUS_ERROR) << "a failed load leaves the library unloaded";
            }
            // There is no fresh() before this call: it must run on whatever state the failed one
            // left. A list kept half built, for example, would make this answer differ from the
            // first.
            again = Outcome();
            k.call(ctx, again);
            EXPECT_TRUE(again == want) << k.name << " after allocation " << n << " failed";
        }
    }
    std::printf("%zu entry points, %zu allocation failures\n", sizeof kCases / sizeof kCases[0], points);
}

} // namespace
