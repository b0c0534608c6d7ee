// Asset records: what discovery finds, in plain records.
//
// Invariants shared by every record of this module:
//  - Records are created zero-filled: every text is empty, every number 0,
//    unless stated otherwise (a PortAsset's counters start at the marker).
//  - A text field `char f[N]` always holds a NUL-terminated string of at
//    most N - 1 characters; longer values are cut to fit when stored.
//  - A WWN text (FCA_WWN_TEXT_SIZE bytes) holds 16 hexadecimal digits, most
//    significant byte first. Texts made from library WWNs are lower case;
//    an empty WWN text means the value was never filled.
//  - Numbers taken from the FC-HBA library keep the library's meaning
//    (port type, state and speed codes unchanged).
//  - Lists are PtrVectors. A list marked "owned" belongs to its record
//    and owns its elements (an owning vector, vector.h): destroying the
//    record destroys every element, then the list; vectorRemove hands an
//    element to the caller.
//  - Every create returns null when memory is short, leaving nothing
//    allocated. Every destroy accepts null and then does nothing.
//
// Owning a list of records made elsewhere: make it owning,
//     vectorCreateOwning(n, vectorDestroyAs<IEAsset, fca_destroyIEAsset>)
// (free for lists of text copies), and vectorDestroy destroys it all; or
// destroy a plain one with fca_destroyList(list, destroy).
#ifndef QUILL_DISCO_ASSETS_H
#define QUILL_DISCO_ASSETS_H

#include <cstddef>
#include <cstdint>

#include "vector.h"

// Size of a WWN text field: 16 digits and the NUL.
constexpr int FCA_WWN_TEXT_SIZE = 17;

// Value of a link error counter that is not available (all 64 bits set).
constexpr uint64_t FCA_COUNTER_UNAVAILABLE = ~static_cast<uint64_t>(0);

// Initial capacities of the owned lists.
constexpr int FCA_LIST_CAPACITY = 64;
constexpr int FCA_MGMT_ADDRESS_CAPACITY = 8;
constexpr int FCA_INQUIRY_CAPACITY = 8;

// Size of one management address text in IEAsset::mgmtAddresses.
constexpr int FCA_MGMT_ADDRESS_SIZE = 256;

// ---- Host and adapter side -------------------------------------------------

// Identity of the host operating system.
struct HostAsset {
    char osName[257];
    char hostName[257];
    char osReleaseVersion[257];
    char osVersion[257];
    char machineType[257];
    char uniqueIdentifier[17]; // host identifier, 8 lower-case hex digits
};

// One FC host bus adapter.
struct AdapterAsset {
    char nodeWWN[FCA_WWN_TEXT_SIZE];
    char manufacturer[64];
    char serialNumber[64];
    char model[64];
    char modelDescription[256];
    char hardwareVersion[256];
    char driverVersion[256];
    char optionROMVersion[256];
    char firmwareVersion[256];
    uint32_t vendorSpecificID;
    uint32_t numberOfPorts; // as the adapter reports it
    char driverName[256];
    PtrVector* ports; // owned, PortAsset, in port-index order
};

// The attributes the FC-HBA library reports for every port, an adapter's
// own or a discovered one; a part of PortAsset and FCPTargetAsset.
struct PortAttributes {
    char portWWN[FCA_WWN_TEXT_SIZE];
    char nodeWWN[FCA_WWN_TEXT_SIZE];
    uint32_t portFcID;
    uint32_t portType;
    uint32_t portState;
    uint32_t portSupportedSpeed;
    uint32_t portSpeed;
    uint32_t portMaxFrameSize;
    char fabricName[FCA_WWN_TEXT_SIZE]; // all zero digits when none
    char osDeviceName[256];
};

// The link error counters of an adapter port, written once: X(field, name)
// with the record's field and the name the FC-HBA library's statistics, the
// agent's attributes and the reports give it, in the order they appear.
#define FCA_PORT_LINK_COUNTERS(X)                                                                            \
    X(linkFailureCount, LinkFailureCount)                                                                    \
    X(lossOfSyncCount, LossOfSyncCount)                                                                      \
    X(lossOfSignalCount, LossOfSignalCount)                                                                  \
    X(primitiveSeqProtocolErrCount, PrimitiveSeqProtocolErrCount)                                            \
    X(invalidTxWordCount, InvalidTxWordCount)                                                                \
    X(invalidCRCCount, InvalidCRCCount)

// One port of an adapter.
struct PortAsset {
    AdapterAsset* adapter; // not owned: the adapter whose list holds us
    PortAttributes attributes;
    // Link error counters; FCA_COUNTER_UNAVAILABLE when not read.
#define FCA_COUNTER_FIELD(field, name) uint64_t field;
    FCA_PORT_LINK_COUNTERS(FCA_COUNTER_FIELD)
#undef FCA_COUNTER_FIELD
};

// One discovered port that answered SCSI INQUIRY.
struct FCPTargetAsset {
    PortAttributes attributes; // attributes.portWWN is the key of the record
    int32_t inquiryValid;      // 1 when the four INQUIRY fields are filled
    uint32_t deviceType;       // peripheral device type, 0 to 31
    // The INQUIRY fields under the text rule (text.h), as UTF-8: each
    // reported byte takes at most two bytes here.
    char vendorId[17];       // 8 characters as reported, space padded
    char productId[33];      // 16 characters as reported, space padded
    char productRevision[9]; // 4 characters
    char ipAddress[64];      // array management address, when found
    char systemId[65];       // array identifier, when found
};

// What one adapter port sees.
struct AdapterConnectivity {
    char adapterPWWN[FCA_WWN_TEXT_SIZE];
    char fabricName[FCA_WWN_TEXT_SIZE];
    PtrVector* visibleTargets; // owned, malloc'd WWN texts, discovery order
    // Owned or null: malloc'd uint32_t port states, element i the state of
    // visibleTargets element i as this adapter port sees it (discovered
    // port attributes). Null when the states are not known (a record read
    // from an agent's answer, or memory ran short while it was filled).
    PtrVector* targetStates;
};

// Appends a target seen by the adapter port and its state as seen there.
// Returns 0, or -1 when memory is short: the target is then not listed,
// or listed with the states of the record given up (targetStates null).
int fca_addVisibleTarget(AdapterConnectivity* connectivity, const char* wwnText, uint32_t state);

// The state of visibleTargets element i as the adapter port sees it; 0
// (no FC-HBA state code) when it is not known.
uint32_t fca_visibleTargetState(const AdapterConnectivity* connectivity, unsigned i);

// ---- Interconnect elements -------------------------------------------------

// Names an interconnect element and the adapter port to ask through.
struct IESpecifier {
    char adapterPWWN[FCA_WWN_TEXT_SIZE];
    char ieWWN[FCA_WWN_TEXT_SIZE];
};

// One interconnect element as the fabric configuration server reports it.
struct IEAsset {
    char wwn[FCA_WWN_TEXT_SIZE]; // the key of the record
    uint32_t type;               // 0 to 255
    uint32_t domainId;           // 0 to 255
    uint32_t mgmtId;             // 24 bits
    char fabricName[FCA_WWN_TEXT_SIZE];
    char logicalName[256];
    PtrVector* mgmtAddresses; // owned, malloc'd texts of FCA_MGMT_ADDRESS_SIZE
    char vendorName[256];
    char modelName[256];
    char releaseCode[256];
    char vendorSpecificInfo[256];
};

// The port topology of one interconnect element.
struct IETopology {
    char wwn[FCA_WWN_TEXT_SIZE];
    PtrVector* ports; // owned, IEPortAsset, in fabric order
};

// One port of an interconnect element.
struct IEPortAsset {
    char wwn[FCA_WWN_TEXT_SIZE];
    uint32_t moduleType; // 0 to 255
    uint32_t txType;     // 0 to 255
    uint32_t type;       // 0 to 255
    uint32_t physicalPortNumber;
    uint32_t state;           // 0 to 255
    PtrVector* attachedPorts; // owned, IEAttachedPortAsset
};

// One port attached to an interconnect element port.
struct IEAttachedPortAsset {
    char wwn[FCA_WWN_TEXT_SIZE];
    uint32_t type;  // 0 to 255
    uint32_t flags; // 0 to 255
};

// Lookup of fcpTargets and ieAssets by WWN (the result lists, below).
struct AssetIndex;

// The three result lists of one HBA asset discovery. References only: the
// lists belong to whoever built this record; it has no create or destroy.
struct AssetResults {
    PtrVector* connectivity; // AdapterConnectivity
    PtrVector* ieAssets;     // IEAsset, each element once
    PtrVector* fcpTargets;   // FCPTargetAsset, each target once
    // Not owned: made and destroyed by a discovery while it runs. Null:
    // look-ups search the lists in order.
    AssetIndex* index = nullptr;
};

// ---- Result lists ---------------------------------------------------------

// While a discovery runs, the records of `fcpTargets` and `ieAssets` are
// also found through an index by WWN value: searching the lists for every
// discovered port grows with the square of the targets. HBA asset
// discovery (hba_asset_disco.h) indexes the results for its run unless
// results->index is already set, and drops the index when it returns.
//
// The index gives the same answers as the search in order: the first record
// of each WWN, whatever the letter case of the text. A record whose key is
// not 16 hexadecimal digits is not indexed (no WWN text can equal it), and a
// text that is not 16 hexadecimal digits is searched for in order. When
// memory runs short while the index grows, it is given up and every later
// look-up searches in order.

// Indexes the records the lists hold now and sets results->index. Returns
// 0, or -1 when memory is short or results is null (results->index is then
// left as it was).
int fca_indexAssetResults(AssetResults* results);

// Destroys the index and sets results->index to null; null results or no
// index: nothing.
void fca_dropAssetIndex(AssetResults* results);

// The first target in `fcpTargets` whose portWWN equals the text ignoring
// case; null when there is none or an argument is null.
FCPTargetAsset* fca_findFCPTargetAsset(AssetResults* results, const char* wwnText);

// The first element in `ieAssets` whose wwn equals the text ignoring case;
// null when there is none or an argument is null.
IEAsset* fca_findIEAsset(AssetResults* results, const char* wwnText);

// Append to `fcpTargets`, `ieAssets` or `connectivity` (and to the index,
// when there is one). Return the record, or null when an argument is null
// or the append fails (the caller then still owns the record).
FCPTargetAsset* fca_addFCPTargetAsset(AssetResults* results, FCPTargetAsset* target);
IEAsset* fca_addIEAsset(AssetResults* results, IEAsset* asset);
AdapterConnectivity* fca_addAdapterConnectivity(AssetResults* results, AdapterConnectivity* record);

// ---- LUN side --------------------------------------------------------------

// One adapter port and the target ports to examine behind it.
struct AdapterTarget {
    char adapterPWWN[FCA_WWN_TEXT_SIZE];
    PtrVector* targets; // owned, malloc'd target port WWN texts
};

// One target port and its LUNs.
struct TargetLunInfo {
    char targetPWWN[FCA_WWN_TEXT_SIZE];
    PtrVector* luns; // owned, LunAsset, in the target's order
};

// One LUN.
struct LunAsset {
    uint64_t fcpLunId;     // 8-byte SCSI LUN, first byte most significant
    int32_t capacityValid; // 1 when numBlocks and blockSize are filled
    uint64_t numBlocks;    // READ CAPACITY last block address ((16) above FFFFFFFFh)
    uint32_t blockSize;    // block length in bytes
    int32_t luidValid;     // 1 when luid is filled
    char luid[264];        // lower-case hex, two digits per byte
};

// One INQUIRY command and its response.
struct InquirySpecifier {
    int32_t evpd; // 1: vital product data page; 0: standard
    uint8_t pageCode;
    uint8_t length;          // allocation length, 0 to 255
    int32_t valid;           // 1 once a response is in page
    unsigned char page[256]; // first `length` bytes meaningful when valid
};

// One LUN whose INQUIRY pages are wanted, with the pages.
struct LunSpecifier {
    char adapterPWWN[FCA_WWN_TEXT_SIZE];
    char targetPWWN[FCA_WWN_TEXT_SIZE];
    uint64_t fcpLunId;
    PtrVector* inquiries; // owned, InquirySpecifier, request order
};

// One FCP-to-SCSI mapping, WWNs as text.
struct TargetMappingEntry {
    char osDeviceName[256];
    uint32_t scsiBusNumber;
    uint32_t scsiTargetNumber;
    uint32_t scsiOSLun;
    uint32_t fcId;
    char nodeWWN[FCA_WWN_TEXT_SIZE];
    char portWWN[FCA_WWN_TEXT_SIZE];
    uint64_t fcpLun;
};

// The FCP-to-SCSI mappings reported for one adapter port.
struct TargetMapping {
    char adapterPortWWN[FCA_WWN_TEXT_SIZE];
    int32_t portIsSpecific; // 1: per-port call; 0: adapter-wide call
    PtrVector* mapEntries;  // owned, TargetMappingEntry, library order
};

// ---- Life cycle ------------------------------------------------------------
// create: new zero-filled record with its owned lists made, or null.
// destroy: the owned lists with their elements, then the record; null is
// accepted. Never touches records only referred to (PortAsset::adapter).

HostAsset* fca_createHostAsset();
void fca_destroyHostAsset(HostAsset* host);

AdapterAsset* fca_createAdapterAsset();
void fca_destroyAdapterAsset(AdapterAsset* adapter);

// Sets all six counters to FCA_COUNTER_UNAVAILABLE.
PortAsset* fca_createPortAsset();
void fca_destroyPortAsset(PortAsset* port);

FCPTargetAsset* fca_createFCPTargetAsset();
void fca_destroyFCPTargetAsset(FCPTargetAsset* target);

AdapterConnectivity* fca_createAdapterConnectivity();
void fca_destroyAdapterConnectivity(AdapterConnectivity* connectivity);

IESpecifier* fca_createIESpecifier();
void fca_destroyIESpecifier(IESpecifier* specifier);

IEAsset* fca_createIEAsset();
void fca_destroyIEAsset(IEAsset* ie);

IETopology* fca_createIETopology();
void fca_destroyIETopology(IETopology* topology);

IEPortAsset* fca_createIEPortAsset();
void fca_destroyIEPortAsset(IEPortAsset* port);

IEAttachedPortAsset* fca_createIEAttachedPortAsset();
void fca_destroyIEAttachedPortAsset(IEAttachedPortAsset* port);

AdapterTarget* fca_createAdapterTarget();
void fca_destroyAdapterTarget(AdapterTarget* at);

TargetLunInfo* fca_createTargetLunInfo();
void fca_destroyTargetLunInfo(TargetLunInfo* info);

LunAsset* fca_createLunAsset();
void fca_destroyLunAsset(LunAsset* lun);

LunSpecifier* fca_createLunSpecifier();
void fca_destroyLunSpecifier(LunSpecifier* specifier);

InquirySpecifier* fca_createInquirySpecifier();
void fca_destroyInquirySpecifier(InquirySpecifier* inquiry);

TargetMapping* fca_createTargetMapping();
void fca_destroyTargetMapping(TargetMapping* mapping);

TargetMappingEntry* fca_createTargetMappingEntry();
void fca_destroyTargetMappingEntry(TargetMappingEntry* entry);

// ---- Lists -------------------------------------------------------

// Destroys every element of the plain `list` with `destroy`, then the
// list itself. Null list: nothing. Example:
//   fca_destroyList(adapters, fca_destroyAdapterAsset);
//   fca_destroyList(wwnTexts, free);
template <typename T>
inline void fca_destroyList(PtrVector* list, void (*destroy)(T*))
{
    vectorEach<T>(list, destroy);
    vectorDestroy(list);
}

#endif
