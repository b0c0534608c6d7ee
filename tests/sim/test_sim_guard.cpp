// The faces' no-exception boundary: with every allocation failing, each
// entry point of the drop-in and of the vendor face answers its own failure
// value (a status, 0 for a count, a version or a handle; nothing for a void
// call) instead of letting std::bad_alloc into the program, and the library
// is whole afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include <dlfcn.h>

#include "simsan.h"

#include <vendorhbaapi.h> // after hbaapi.h, which it needs

namespace {

// Set around one call: every operator new of the process (the faces'
// copies of the core included) then throws. Calls that need no memory but
// for their log line (GetVersion, FreeLibrary) answer as usual and leave
// the line out, so they are not in the table.
bool failing = false;

} // namespace

// The whole set replaced, so that every allocation and its release meet
// (sanitizer builds check that).
void* operator new(std::size_t n)
{
    if (!failing)
        if (void* p = std::malloc(n ? n : 1))
            return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return failing ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

using Table = HBA_ENTRYPOINTSV2;

// The drop-in's exported functions in the wrapper's table layout.
Table dropinTable()
{
    Table t = {};
    t.GetVersionHandler = HBA_GetVersion;
    t.LoadLibraryHandler = HBA_LoadLibrary;
    t.FreeLibraryHandler = HBA_FreeLibrary;
    t.GetNumberOfAdaptersHandler = HBA_GetNumberOfAdapters;
    t.GetAdapterNameHandler = HBA_GetAdapterName;
    t.OpenAdapterHandler = HBA_OpenAdapter;
    t.CloseAdapterHandler = HBA_CloseAdapter;
    t.GetAdapterAttributesHandler = HBA_GetAdapterAttributes;
    t.GetAdapterPortAttributesHandler = HBA_GetAdapterPortAttributes;
    t.GetPortStatisticsHandler = HBA_GetPortStatistics;
    t.GetDiscoveredPortAttributesHandler = HBA_GetDiscoveredPortAttributes;
    t.GetPortAttributesByWWNHandler = HBA_GetPortAttributesByWWN;
    t.RefreshInformationHandler = HBA_RefreshInformation;
    t.ResetStatisticsHandler = HBA_ResetStatistics;
    t.SendCTPassThruV2Handler = HBA_SendCTPassThruV2;
    t.ScsiInquiryV2Handler = HBA_ScsiInquiryV2;
    t.ScsiReportLUNsV2Handler = HBA_ScsiReportLUNsV2;
    t.ScsiReadCapacityV2Handler = HBA_ScsiReadCapacityV2;
    t.SendRNIDV2Handler = HBA_SendRNIDV2;
    t.GetFcpTargetMappingV2Handler = HBA_GetFcpTargetMappingV2;
    t.GetBindingCapabilityHandler = HBA_GetBindingCapability;
    t.RemoveCallbackHandler = HBA_RemoveCallback;
    t.GetVendorLibraryAttributesHandler = [](HBA_LIBRARYATTRIBUTES* a) {
        return HBA_GetVendorLibraryAttributes(0, a);
    };
    return t;
}

// The vendor face's table, as the wrapper gets it.
bool vendorTable(Table& t)
{
    void* lib = dlopen(FCSIM_VENDOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    auto reg = reinterpret_cast<HBA_STATUS (*)(Table*)>(dlsym(lib, "HBA_RegisterLibraryV2"));
    t = {};
    return reg && reg(&t) == HBA_STATUS_OK;
}

struct Ctx {
    HBA_HANDLE handle = 0;
    HBA_HANDLE spare = 0; // for the close
    HBA_WWN port = {};
    HBA_WWN target = {};
};

struct Row {
    const char* name;
    HBA_UINT32 (*call)(const Table& t, const Ctx& c);
    HBA_UINT32 fail;
};

// Buffers the calls write into; big enough for every answer.
HBA_ADAPTERATTRIBUTES adapterAttrs;
HBA_PORTATTRIBUTES portAttrs;
HBA_PORTSTATISTICS stats;
HBA_LIBRARYATTRIBUTES libAttrs;
HBA_BIND_CAPABILITY bind;
uint8_t rsp[4096], sense[32], req[16] = {1, 0, 0, 0, 0xFA, 1, 0, 0, 0x01, 0x01};
HBA_UINT32 rspSize, senseSize;
HBA_UINT8 scsiStatus;
char name[256];

const Row kRows[] = {
    {"GetNumberOfAdapters", [](const Table& t, const Ctx&) { return t.GetNumberOfAdaptersHandler(); }, 0},
    {"GetAdapterName", [](const Table& t, const Ctx&) { return t.GetAdapterNameHandler(0, name); },
     HBA_STATUS_ERROR},
    {"OpenAdapter", [](const Table& t, const Ctx&) { return t.OpenAdapterHandler(name); }, 0},
    {"GetAdapterAttributes",
     [](const Table& t, const Ctx& c) { return t.GetAdapterAttributesHandler(c.handle, &adapterAttrs); },
     HBA_STATUS_ERROR},
    {"GetAdapterPortAttributes",
     [](const Table& t, const Ctx& c) { return t.GetAdapterPortAttributesHandler(c.handle, 0, &portAttrs); },
     HBA_STATUS_ERROR},
    {"GetPortStatistics",
     [](const Table& t, const Ctx& c) { return t.GetPortStatisticsHandler(c.handle, 0, &stats); },
     HBA_STATUS_ERROR},
    {"GetDiscoveredPortAttributes",
     [](const Table& t, const Ctx& c) {
         return t.GetDiscoveredPortAttributesHandler(c.handle, 0, 0, &portAttrs);
     },
     HBA_STATUS_ERROR},
    {"GetPortAttributesByWWN",
     [](const Table& t, const Ctx& c) {
         return t.GetPortAttributesByWWNHandler(c.handle, c.target, &portAttrs);
     },
     HBA_STATUS_ERROR},
    {"SendCTPassThruV2",
     [](const Table& t, const Ctx& c) {
         rspSize = sizeof rsp;
         return t.SendCTPassThruV2Handler(c.handle, c.port, req, sizeof req, rsp, &rspSize);
     },
     HBA_STATUS_ERROR},
    {"ScsiInquiryV2",
     [](const Table& t, const Ctx& c) {
         rspSize = sizeof rsp, senseSize = sizeof sense;
         return t.ScsiInquiryV2Handler(c.handle, c.port, c.target, 0, 1, 0x83, rsp, &rspSize, &scsiStatus,
                                       sense, &senseSize);
     },
     HBA_STATUS_ERROR},
    {"ScsiReportLUNsV2",
     [](const Table& t, const Ctx& c) {
         rspSize = sizeof rsp, senseSize = sizeof sense;
         return t.ScsiReportLUNsV2Handler(c.handle, c.port, c.target, rsp, &rspSize, &scsiStatus, sense,
                                          &senseSize);
     },
     HBA_STATUS_ERROR},
    {"ScsiReadCapacityV2",
     [](const Table& t, const Ctx& c) {
         rspSize = sizeof rsp, senseSize = sizeof sense;
         return t.ScsiReadCapacityV2Handler(c.handle, c.port, c.target, 0, rsp, &rspSize, &scsiStatus, sense,
                                            &senseSize);
     },
     HBA_STATUS_ERROR},
    {"SendRNIDV2",
     [](const Table& t, const Ctx& c) {
         rspSize = sizeof rsp;
         return t.SendRNIDV2Handler(c.handle, c.port, c.target, 0, 0xDF, rsp, &rspSize);
     },
     HBA_STATUS_ERROR},
    {"GetFcpTargetMappingV2",
     [](const Table& t, const Ctx& c) {
         auto* m = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(rsp);
         m->NumberOfEntries = 1;
         return t.GetFcpTargetMappingV2Handler(c.handle, c.port, m);
     },
     HBA_STATUS_ERROR},
    {"GetBindingCapability (not supported)",
     [](const Table& t, const Ctx& c) { return t.GetBindingCapabilityHandler(c.handle, c.port, &bind); },
     HBA_STATUS_ERROR},
    {"RemoveCallback (no handle)",
     [](const Table& t, const Ctx&) { return t.RemoveCallbackHandler(nullptr); }, HBA_STATUS_ERROR},
    {"GetVendorLibraryAttributes",
     [](const Table& t, const Ctx&) { return t.GetVendorLibraryAttributesHandler(&libAttrs); }, 0},
    {"CloseAdapter",
     [](const Table& t, const Ctx& c) -> HBA_UINT32 {
         t.CloseAdapterHandler(c.spare);
         return 0;
     },
     0},
    {"ResetStatistics",
     [](const Table& t, const Ctx& c) -> HBA_UINT32 {
         t.ResetStatisticsHandler(c.handle, 0);
         return 0;
     },
     0},
    {"RefreshInformation",
     [](const Table& t, const Ctx& c) -> HBA_UINT32 {
         t.RefreshInformationHandler(c.handle);
         return 0;
     },
     0},
};

TEST(SimGuard, EveryEntryPointAnswersItsFailureValueWhenMemoryRunsOut)
{
    SimSan san; // the built-in SAN, with a call log: every call then allocates its line
    Table vendor;
    ASSERT_TRUE(vendorTable(vendor)) << dlerror();
    const std::pair<const char*, Table> faces[] = {{"drop-in", dropinTable()}, {"vendor", vendor}};
    for (const auto& [face, t] : faces) {
        SCOPED_TRACE(face);
        // A load cut short leaves nothing loaded.
        failing = true;
        HBA_STATUS st = t.LoadLibraryHandler();
        failing = false;
        EXPECT_EQ(st, HBA_STATUS_ERROR);
        EXPECT_EQ(t.GetNumberOfAdaptersHandler(), 0u);

        ASSERT_EQ(t.LoadLibraryHandler(), HBA_STATUS_OK);
        ASSERT_EQ(t.GetAdapterNameHandler(0, name), HBA_STATUS_OK);
        Ctx c;
        c.handle = t.OpenAdapterHandler(name);
        c.spare = t.OpenAdapterHandler(name);
        ASSERT_NE(c.handle, 0u);
        ASSERT_EQ(t.GetAdapterPortAttributesHandler(c.handle, 0, &portAttrs), HBA_STATUS_OK);
        c.port = portAttrs.PortWWN;
        ASSERT_EQ(t.GetDiscoveredPortAttributesHandler(c.handle, 0, 0, &portAttrs), HBA_STATUS_OK);
        c.target = portAttrs.PortWWN;

        for (const Row& r : kRows) {
            SCOPED_TRACE(r.name);
            failing = true;
            HBA_UINT32 got = r.call(t, c);
            failing = false;
            EXPECT_EQ(got, r.fail);
        }

        // Whole afterwards: the handle answers, one free ends the load.
        EXPECT_EQ(t.GetAdapterAttributesHandler(c.handle, &adapterAttrs), HBA_STATUS_OK);
        EXPECT_EQ(t.FreeLibraryHandler(), HBA_STATUS_OK);
        EXPECT_EQ(t.FreeLibraryHandler(), HBA_STATUS_ERROR);
    }
}

} // namespace
