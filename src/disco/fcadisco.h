// HBA access helpers shared by every discovery module: WWN texts of the
// library's HBA_WWN, copies of the FC-HBA library's attribute structures into
// asset records, the retry rule, opening the adapter that holds a port WWN,
// and Common Transport (CT) requests to the fabric configuration server.
//
// Invariants:
//  - A WWN is the library's 8-byte HBA_WWN, most significant byte first.
//  - WWN texts written here are 16 lower-case hex digits and a NUL (17
//    bytes); texts read back may use either case.
//  - All FC-HBA status results are passed on unchanged: 0 is success.
//  - Only fcad_openAdapterHoldingPortText writes a trace message (its
//    caller's warning); nothing else here does.
//
// The FC-HBA library itself is loaded and freed by the program around all
// discovery (HBA_LoadLibrary / HBA_FreeLibrary); nothing here does that.
#ifndef QUILL_DISCO_FCADISCO_H
#define QUILL_DISCO_FCADISCO_H

#include <cstdint>

#include "quill_hbaapi.h"
#include "assets.h"

// ---- CT request layout -----------------------------------------------------

constexpr int FCAD_CT_HEADER_SIZE = 16;       // header before any payload
constexpr int FCAD_CT_NAME_REQUEST_SIZE = 24; // header plus 8-byte operand
constexpr uint8_t FCAD_CT_REVISION = 0x01;
constexpr uint8_t FCAD_CT_GS_TYPE_MGMT = 0xFA;   // management service
constexpr uint8_t FCAD_CT_GS_SUBTYPE_FCS = 0x01; // fabric configuration server
constexpr uint16_t FCAD_CT_ACCEPT = 0x8002;      // response code of an accept

// Closes an open adapter on every path out of a scope, unless released
// (a handle of 0 is never closed). Every adapter discovery opens is closed
// by the operation that opened it, before the next one is opened.
class FcadAdapterCloser {
public:
    explicit FcadAdapterCloser(HBA_HANDLE handle) : handle_(handle) { }
    ~FcadAdapterCloser()
    {
        if (handle_ != 0)
            HBA_CloseAdapter(handle_);
    }
    FcadAdapterCloser(const FcadAdapterCloser&) = delete;
    FcadAdapterCloser& operator=(const FcadAdapterCloser&) = delete;
    // The adapter guarded, 0 for none.
    HBA_HANDLE handle() const
    {
        return handle_;
    }
    // Hands the open adapter to the caller: it is no longer closed here.
    HBA_HANDLE release()
    {
        HBA_HANDLE h = handle_;
        handle_ = 0;
        return h;
    }

private:
    HBA_HANDLE handle_;
};

// ---- Retries -------------------------------------------------------------

// A command to a device or the fabric may fail once for a passing reason (a
// unit attention, a busy switch): every command is tried at most this often.
constexpr int FCAD_ATTEMPTS = 2;

// Sense data buffer of every SCSI command sent (fixed-format sense).
constexpr HBA_UINT32 FCAD_SENSE_SIZE = 18;

// Calls `attempt` until it returns true, at most FCAD_ATTEMPTS times.
// Returns true when one attempt did.
template <typename Attempt>
inline bool fcad_retry(Attempt attempt)
{
    for (int i = 0; i < FCAD_ATTEMPTS; ++i)
        if (attempt())
            return true;
    return false;
}

// The 16-bit response code of a CT response (bytes 8 and 9, big-endian).
inline uint16_t fcad_ctResponseCode(const void* response)
{
    const unsigned char* r = static_cast<const unsigned char*>(response);
    return static_cast<uint16_t>((r[8] << 8) | r[9]);
}

// ---- Big-endian fields ----------------------------------------------------

// Numbers in SCSI and CT responses are most significant byte first.

// The 32-bit number in the 4 bytes at `bytes`.
inline uint32_t fcad_be32(const void* bytes)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    return (uint32_t {b[0]} << 24) | (uint32_t {b[1]} << 16) | (uint32_t {b[2]} << 8) | b[3];
}

// The 64-bit number in the 8 bytes at `bytes`.
inline uint64_t fcad_be64(const void* bytes)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    return (uint64_t {fcad_be32(b)} << 32) | fcad_be32(b + 4);
}

// ---- WWN texts ---------------------------------------------------------------
// The library's HBA_WWN as text, through the hex texts of the foundation
// (hex.h), which every other hex text of bytes uses directly.

// Writes the 8 bytes as 16 lower-case hex digits and a NUL into `text`
// (at least 17 bytes). Returns text.
char* fcad_wwnToString(HBA_WWN wwn, char* text);

// Reads 8 hex digit pairs (either case) from `text` into *wwn (hexToBytes):
// reading never goes past the text's NUL; from the first pair that is cut
// short or not hexadecimal on, the bytes are 0. Null text: all 0. Null
// wwn: nothing.
void fcad_stringToWWN(const char* text, HBA_WWN* wwn);

// 1 when all 8 bytes are equal, else 0.
int fcad_wwnEquals(HBA_WWN a, HBA_WWN b);

// 0 when a byte with the top bit set occurs before the first NUL within
// `length` bytes; otherwise 1 (also for length 0).
int fcad_isAscii(const void* bytes, int length);

// ---- Attribute copies ------------------------------------------------------
// Copy the library's attributes into a record, cutting texts to the record's
// fields. Either argument null: nothing. Each returns the record.

AdapterAsset* fcad_populateAdapterAsset(AdapterAsset* asset, const HBA_ADAPTERATTRIBUTES* attrs);
// The port attributes of an adapter port (PortAsset::attributes) or a
// discovered port (FCPTargetAsset::attributes).
PortAttributes* fcad_populatePortAttributes(PortAttributes* asset, const HBA_PORTATTRIBUTES* attrs);

// ---- Opening the adapter holding a port ----------------------------------

// Finds and opens the adapter with a port of this WWN, walking adapters in
// index order and their ports in port order. On 0 the adapter is left open
// (the caller closes it with HBA_CloseAdapter) and *handle, *portIndex and
// *portAttributes describe the matching port; any of the three may be null
// when not wanted. On any other status no adapter is left open and *handle
// is 0. A failing adapter name, open (status 1) or adapter attribute read
// ends the search; a port whose attributes cannot be read is skipped.
// Status 1 also when no adapter has the port.
HBA_STATUS fcad_openAdapterHoldingPort(HBA_WWN wwn, HBA_HANDLE* handle, HBA_UINT32* portIndex,
                                       HBA_PORTATTRIBUTES* portAttributes);

// The same for a port named by its WWN text (fcad_stringToWWN; `port`, when
// not null, receives the value). Returns the open adapter's handle, or 0
// after writing the TRACE_WARN message `failureFormat`, whose one
// conversion %s is given portText. portText must not be null.
HBA_HANDLE fcad_openAdapterHoldingPortText(const char* portText, const char* failureFormat, HBA_WWN* port);

// ---- CT requests -----------------------------------------------------------

// Sends a CT request through the adapter port `port` of the open adapter
// (HBA_SendCTPassThruV2), so that it reaches the fabric that port is in.
// When that call answers HBA_STATUS_ERROR_NOT_SUPPORTED (a vendor library
// without it), the request is sent once more with HBA_SendCTPassThru, which
// goes through a port the library chooses. Returns the last call's status
// unchanged.
HBA_STATUS fcad_sendCTPassThru(HBA_HANDLE handle, HBA_WWN port, void* request, HBA_UINT32 requestSize,
                               void* response, HBA_UINT32 responseSize);

// Builds the 24-byte fabric configuration server request with `command`
// and the 8-byte interconnect element `name` as operand, and sends it
// through `port`.
HBA_STATUS fcad_sendIEInfoRequest(HBA_HANDLE handle, HBA_WWN port, const void* name, uint16_t command,
                                  void* response, HBA_UINT32 responseSize);

// The same request, about one port of an interconnect element (`name` is
// the element port's 8-byte name).
HBA_STATUS fcad_sendPortInfoRequest(HBA_HANDLE handle, HBA_WWN port, const void* name, uint16_t command,
                                    void* response, HBA_UINT32 responseSize);

// Writes the 24-byte request that the two functions above send into
// `request` (at least FCAD_CT_NAME_REQUEST_SIZE bytes): the header with no
// size limit, then the name (zeros for a null name). Returns request.
unsigned char* fcad_buildNameRequest(unsigned char* request, uint16_t command, const void* name);

// Writes the 16-byte CT header of a fabric configuration server request
// into `request` (at least FCAD_CT_HEADER_SIZE bytes): revision, service
// type and subtype, `command`, and the largest response wanted in 4-byte
// words after the header (0: no limit). Returns request.
unsigned char* fcad_buildCTHeader(unsigned char* request, uint16_t command, uint16_t maxResponseWords);

#endif
