// The fuzz targets' FC-HBA library: a fixed host side, scripted devices
// (see fake_hbaapi.h for the script format).
#include "fake_hbaapi.h"

#include <algorithm>
#include <cstring>

#include "quill_hbaapi.h"

namespace {

// Answers FC-HBA calls from a byte script, so that a fuzzer's input decides what the devices say.
// fakeHbaSetScript must run before each input: it rewinds the shared position, and the scripted
// calls then consume records from there in the order they are made. A call that finds no status
// byte left returns an error. The adapter and its port are constants, apart from the number of
// discovered ports. Counts in list answers are cut to a bound that grows with the script's length,
// so a short input cannot claim a huge list. The state is global and unlocked, for one thread at a
// time.
const uint8_t* script = nullptr;
size_t scriptSize = 0;
size_t scriptPos = 0;
// From 0 to 4, set by the script's first byte.
unsigned discoveredPorts = 0;
int openAdapters = 0;
// Largest entry count a list or mapping answer may claim for the current script.
uint32_t countBound = 0;

constexpr HBA_HANDLE kHandle = 1;
// Upper limit for mapping counts however long the script is.
constexpr HBA_UINT32 kMaxMappings = 65536;
// The count bound: one entry per 32 bytes of script, plus a part that
// doubles with every 512 bytes (see fake_hbaapi.h).
constexpr size_t kLengthPerCount = 32;
constexpr size_t kDoublingLength = 512;
constexpr const char* kAdapterName = "fuzz-0";
constexpr HBA_WWN kPortWWN = {{0x10, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr HBA_WWN kNodeWWN = {{0x20, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr HBA_WWN kFabricName = {{0x20, 0, 0, 0, 0, 0, 0, 0x02}};

bool takeByte(uint8_t& b)
{
    if (scriptPos >= scriptSize)
        return false;
    b = script[scriptPos++];
    return true;
}

// The status of the next scripted answer; false when the script is used up.
bool takeStatus(HBA_STATUS& status)
{
    // 160 of the 256 byte values mean success and 48 a check condition, which leaves most runs
    // able to get past the first call. The last 48 give their low four bits: 0xD2 becomes status
    // 2, and 0xD0 becomes 0, success again.
    uint8_t s;
    if (!takeByte(s))
        return false;
    if (s < 160)
        status = HBA_STATUS_OK;
    else if (s < 208)
        status = HBA_STATUS_SCSI_CHECK_CONDITION;
    else
        status = s & 0x0F;
    return true;
}

// Copies the next data record into buffer (at most size bytes); returns the
// number of bytes copied.
size_t takeData(void* buffer, size_t size)
{
    // A record is a two-byte big-endian length and that many bytes. With a single byte left, that
    // byte is used up and nothing is copied.
    uint8_t hi = 0, lo = 0;
    if (!takeByte(hi) || !takeByte(lo))
        return 0;
    // A length beyond the end of the script is shortened to what is left.
    size_t n = std::min<size_t>((size_t(hi) << 8) | lo, scriptSize - scriptPos);
    size_t copied = std::min(n, size);
    if (buffer != nullptr && copied > 0)
        memcpy(buffer, script + scriptPos, copied);
    // Moves past the whole record even if the buffer took less: length 16 into 8 bytes copies 8
    // and skips 16. The next record's place thus does not depend on the caller's buffer size.
    scriptPos += n;
    return copied;
}

// Cuts the big-endian 32-bit count at `at` in the response to `most`.
void cutCount(void* rsp, size_t rspSize, size_t at, uint64_t most)
{
    // An answer too short to contain the count is left as it is.
    if (rsp == nullptr || rspSize < at + 4)
        return;
    uint8_t* p = static_cast<uint8_t*>(rsp) + at;
    const uint32_t count = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (count <= most)
        return;
    // Loses no bits: count is above most here, so most fits in 32 bits. With most = 3, FF FF FF FF
    // becomes 00 00 00 03.
    const uint32_t cut = static_cast<uint32_t>(most);
    p[0] = static_cast<uint8_t>(cut >> 24);
    p[1] = static_cast<uint8_t>(cut >> 16);
    p[2] = static_cast<uint8_t>(cut >> 8);
    p[3] = static_cast<uint8_t>(cut);
}

void takeSense(HBA_STATUS status, void* sense, HBA_UINT32 senseSize)
{
    // The script has a sense record only after a check condition; reading one for another status
    // would shift the records that follow.
    if (status != HBA_STATUS_SCSI_CHECK_CONDITION)
        return;
    uint8_t n = 0;
    if (!takeByte(n))
        return;
    // One length byte, limited to the rest of the script. As with data, the whole record is
    // skipped even if the sense buffer is smaller or null.
    size_t have = std::min<size_t>(n, scriptSize - scriptPos);
    if (sense != nullptr)
        memcpy(sense, script + scriptPos, std::min<size_t>(have, senseSize));
    scriptPos += have;
}

// One scripted SCSI command.
HBA_STATUS scsiAnswer(void* rsp, HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize)
{
    // Record order is status, data, then sense. Data is copied for failing statuses too, so
    // callers also meet errors with a filled buffer.
    HBA_STATUS status;
    if (!takeStatus(status))
        return HBA_STATUS_ERROR;
    takeData(rsp, rspSize);
    takeSense(status, sense, senseSize);
    return status;
}

// The zeroing leaves the fields not set below empty and their strings terminated. Only the
// discovered-port count differs between scripts.
void fillPort(HBA_PORTATTRIBUTES* p)
{
    memset(p, 0, sizeof *p);
    p->NodeWWN = kNodeWWN;
    p->PortWWN = kPortWWN;
    p->PortFcId = 0x010100;
    p->PortType = HBA_PORTTYPE_NPORT;
    p->PortState = HBA_PORTSTATE_ONLINE;
    p->PortSupportedClassofService = 8;
    strcpy(p->OSDeviceName, "/sys/class/fc_host/host1");
    p->PortSupportedSpeed = HBA_PORTSPEED_2GBIT;
    p->PortSpeed = HBA_PORTSPEED_2GBIT;
    p->PortMaxFrameSize = 2048;
    p->FabricName = kFabricName;
    p->NumberofDiscoveredPorts = discoveredPorts;
}

// A scripted mapping answer into a buffer of `capacity` entries.
HBA_STATUS mappingAnswer(HBA_UINT32* count, void* entries, size_t entrySize, HBA_UINT32 capacity)
{
    HBA_STATUS status;
    if (!takeStatus(status))
        return HBA_STATUS_ERROR;
    // Four bytes of claimed count, big-endian; those missing at the script's end stay 0.
    uint8_t b[4] = {};
    for (uint8_t& x : b)
        takeByte(x);
    HBA_UINT32 claimed = (HBA_UINT32(b[0]) << 24) | (HBA_UINT32(b[1]) << 16) | (HBA_UINT32(b[2]) << 8) | b[3];
    claimed = std::min({claimed, kMaxMappings, countBound});
    // The claim may exceed the buffer, but writing stops at its capacity: a claim of 100 with room
    // for 10 fills 10 entries and still reports 100. Callers can thus see a count larger than what
    // they got.
    size_t room = size_t(std::min(claimed, capacity)) * entrySize;
    // Entries the data record does not reach read as zero, not as what was in the caller's buffer.
    memset(entries, 0, room);
    takeData(entries, room);
    *count = claimed;
    return status;
}

} // namespace

void fakeHbaSetScript(const uint8_t* data, size_t size)
{
    // The bytes are not copied, so data must stay valid and unchanged until the last call that
    // uses this script.
    script = data;
    scriptSize = size;
    scriptPos = 0;
    openAdapters = 0;
    // At most 31 doublings, so the value always fits the 32-bit bound before the sum is capped. A
    // 1024-byte script gets 1024 / 32 + 2^2 = 36 entries, an empty one 0 + 1 = 1.
    const size_t doublings = std::min<size_t>(size / kDoublingLength, 31);
    countBound = static_cast<uint32_t>(
        std::min<uint64_t>(size / kLengthPerCount + (uint64_t(1) << doublings), UINT32_MAX));
    uint8_t first = 0;
    // Uses up the first byte, so it must follow the rewind above. A byte of 7 gives 2 ports; an
    // empty script gives none.
    discoveredPorts = takeByte(first) ? first % 5 : 0;
}

int fakeHbaOpenAdapters(void)
{
    // Successful opens minus closes since the script was set: 0 when they balance, negative after
    // a close too many.
    return openAdapters;
}

// --- Library and adapters: the fixed host side ---

HBA_STATUS HBA_LoadLibrary()
{
    return HBA_STATUS_OK;
}
HBA_STATUS HBA_FreeLibrary()
{
    return HBA_STATUS_OK;
}
HBA_UINT32 HBA_GetNumberOfAdapters()
{
    return 1;
}
HBA_UINT32 HBA_GetVersion()
{
    return 2;
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 index, char* name)
{
    if (index != 0)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // The caller's buffer needs 7 bytes, the name and its terminator.
    strcpy(name, kAdapterName);
    return HBA_STATUS_OK;
}

HBA_HANDLE HBA_OpenAdapter(char* name)
{
    if (name == nullptr || strcmp(name, kAdapterName) != 0)
        return 0;
    // Each open returns the same handle, so only this counter tells how many are outstanding.
    openAdapters++;
    return kHandle;
}

void HBA_CloseAdapter(HBA_HANDLE handle)
{
    // Other handles, such as the 0 of a failed open, do not change the count.
    if (handle == kHandle)
        openAdapters--;
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* a)
{
    if (handle != kHandle)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    memset(a, 0, sizeof *a);
    strcpy(a->Manufacturer, "Quill");
    strcpy(a->SerialNumber, "FUZZ0001");
    strcpy(a->Model, "FUZZ-1");
    strcpy(a->ModelDescription, "Fuzzing adapter");
    a->NodeWWN = kNodeWWN;
    strcpy(a->DriverName, "fuzz");
    a->NumberOfPorts = 1;
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 index, HBA_PORTATTRIBUTES* p)
{
    if (handle != kHandle)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (index != 0)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    fillPort(p);
    return HBA_STATUS_OK;
}

// --- Scripted answers ---

HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 index, HBA_UINT32 discovered,
                                           HBA_PORTATTRIBUTES* p)
{
    // Refused without touching the script, so a bad index does not shift later answers.
    if (handle != kHandle || index != 0 || discovered >= discoveredPorts)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    HBA_STATUS status;
    if (!takeStatus(status))
        return HBA_STATUS_ERROR;
    // Raw script bytes over the struct: counts and enumerations can have any value and strings may
    // lack a terminator. Fields beyond the record keep what the caller had there.
    takeData(p, sizeof *p);
    return status;
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32, HBA_PORTSTATISTICS* s)
{
    if (handle != kHandle)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    HBA_STATUS status;
    if (!takeStatus(status))
        return HBA_STATUS_ERROR;
    takeData(s, sizeof *s);
    return status;
}

HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE, HBA_WWN, HBA_UINT64, HBA_UINT8, HBA_UINT32, void* rsp,
                               HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize)
{
    return scsiAnswer(rsp, rspSize, sense, senseSize);
}

HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE, HBA_WWN, void* rsp, HBA_UINT32 rspSize, void* sense,
                              HBA_UINT32 senseSize)
{
    const HBA_STATUS status = scsiAnswer(rsp, rspSize, sense, senseSize);
    // Applied after the copy and whatever the status. A bound of 36 entries allows 288 bytes.
    cutCount(rsp, rspSize, 0, uint64_t(countBound) * 8); // LUN LIST LENGTH in bytes
    return status;
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE, HBA_WWN, HBA_UINT64, void* rsp, HBA_UINT32 rspSize, void* sense,
                                HBA_UINT32 senseSize)
{
    return scsiAnswer(rsp, rspSize, sense, senseSize);
}

// Scripted as the V1 calls; the sizes given back are the buffers' sizes.
HBA_STATUS HBA_ScsiReadCapacityV2(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT64, void* rsp, HBA_UINT32* rspSize,
                                  HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize)
{
    if (rspSize == nullptr || scsiStatus == nullptr || senseSize == nullptr)
        return HBA_STATUS_ERROR_ARG;
    // Status 2 reported beside it is the SCSI code for CHECK CONDITION; the sizes are read but not
    // rewritten.
    const HBA_STATUS status = scsiAnswer(rsp, *rspSize, sense, *senseSize);
    *scsiStatus = status == HBA_STATUS_SCSI_CHECK_CONDITION ? 2 : 0;
    return status;
}

namespace {

// The CT requests whose accept is a list counted in payload bytes 0-3.
bool isListRequest(const void* req, HBA_UINT32 reqSize)
{
    // The command code is in bytes 8 and 9, so a shorter request has none.
    if (req == nullptr || reqSize < 10)
        return false;
    const uint8_t* r = static_cast<const uint8_t*>(req);
    const unsigned code = (unsigned(r[8]) << 8) | r[9];
    return code == 0x0101 || code == 0x0116 || code == 0x0118 || code == 0x0124; // GIEL GMAL GPL GAPNL
}

HBA_STATUS ctAnswer(const void* req, HBA_UINT32 reqSize, void* rsp, HBA_UINT32 rspSize)
{
    HBA_STATUS status;
    uint8_t flags = 0;
    // A CT record has a flags byte between status and data.
    if (!takeStatus(status) || !takeByte(flags))
        return HBA_STATUS_ERROR;
    takeData(rsp, rspSize);
    // Bit 0 of the flags writes 0x8002, the CT accept code, over whatever the record put there, so
    // an input need not guess it to reach the payload parsing. It has to come after the copy.
    if ((flags & 1) && rspSize >= 10) {
        static_cast<uint8_t*>(rsp)[8] = 0x80;
        static_cast<uint8_t*>(rsp)[9] = 0x02;
    }
    // The count follows the 16-byte CT header. The request decides whether it is cut, since the
    // same bytes mean something else in other answers.
    if (isListRequest(req, reqSize))
        cutCount(rsp, rspSize, 16, countBound);
    return status;
}

} // namespace

// Both pass-through calls take one record each: a scripted status 2 (not
// supported) from the V2 call makes discovery send the request again with
// the V1 call, which takes the next record.
HBA_STATUS HBA_SendCTPassThruV2(HBA_HANDLE, HBA_WWN, void* req, HBA_UINT32 reqSize, void* rsp,
                                HBA_UINT32* rspSize)
{
    if (rspSize == nullptr)
        return HBA_STATUS_ERROR_ARG;
    return ctAnswer(req, reqSize, rsp, *rspSize);
}

HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE, void* req, HBA_UINT32 reqSize, void* rsp, HBA_UINT32 rspSize)
{
    return ctAnswer(req, reqSize, rsp, rspSize);
}

HBA_STATUS HBA_SendRNID(HBA_HANDLE, HBA_WWN, HBA_WWNTYPE, void* rsp, HBA_UINT32* rspSize)
{
    // Unlike the CT and capacity calls, this one reports the bytes really copied, 0 when the
    // record is missing.
    HBA_STATUS status;
    if (rspSize == nullptr || !takeStatus(status))
        return HBA_STATUS_ERROR;
    *rspSize = static_cast<HBA_UINT32>(takeData(rsp, *rspSize));
    return status;
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE, HBA_FCPTARGETMAPPING* m)
{
    if (m == nullptr)
        return HBA_STATUS_ERROR_ARG;
    // NumberOfEntries goes in twice: its address for the result and its present value as the
    // capacity, read before it is overwritten.
    return mappingAnswer(&m->NumberOfEntries, m->entry, sizeof m->entry[0], m->NumberOfEntries);
}

HBA_STATUS HBA_GetFcpTargetMappingV2(HBA_HANDLE, HBA_WWN, HBA_FCPTARGETMAPPINGV2* m)
{
    if (m == nullptr)
        return HBA_STATUS_ERROR_ARG;
    return mappingAnswer(&m->NumberOfEntries, m->entry, sizeof m->entry[0], m->NumberOfEntries);
}
