// Reader of the agent's response documents (the body of a 200 answer):
// the client side of the protocol. It turns the response elements back into
// the asset records discovery builds (assets.h), so that a client holds
// what a query tool on the agent's host would hold after its discovery.
//
// The elements and attributes read are the vocabulary's (responseVocab.h):
// responseReader.cpp holds one row per element (the parent it stands in,
// the record its start makes or fills, the kind of parent it opens) and
// reads the attributes by expanding the lists the marshallers write.
//
// Invariants:
//  - The expat parser is created with the encoding ISO-8859-1 given
//    explicitly: the agent declares "ISO8859_1", a name expat does not know.
//    Texts are stored as UTF-8 under the text rule (below).
//  - Text fields are cut to their record's size (assets.h); a missing
//    attribute leaves the field as created (empty, 0); a number that does not
//    read as one stores 0. Only the document's shape is judged, not values.
//  - A child element is added only to the open parent of its kind
//    (PORT.ASSET to the open ADAPTER.ASSET, ...); a child outside its parent
//    makes the document unacceptable.
//  - Every record in an AgentResponse is owned by it, in document order.
//  - The document must be the agent's: its root is QUILL.RESPONSE, and it
//    has no document type declaration (the agent never writes one; it is
//    where entities that expand without bound would be declared).
//  - The records of one document are bounded by its size: the memory they
//    take (counted as each record's size, its lists and text copies, plus
//    an allocation's overhead) stays within XMLR_RECORD_FACTOR times the
//    bytes fed so far plus XMLR_RECORD_FIXED, else XMLR_RESPONSE_TOO_MANY_RECORDS.
//    The agent's answers need about one byte of record per byte of text
//    (LUNs, targets, mapping entries) or fit in the fixed part (adapters,
//    switches); a stream of empty elements does not.
//  - Every text taken from the document passes the text rule (text.h):
//    control characters (C0, DEL, C1) are dropped, so no text can end or
//    forge a line of whoever prints it.
#ifndef QUILL_XML_RESPONSEREADER_H
#define QUILL_XML_RESPONSEREADER_H

#include <cstddef>

#include "assets.h"

struct XmlParser;

// What one response document carried. Lists are owned, records in document
// order; empty lists for queries the document did not answer.
struct AgentResponse {
    int sawAgentStatus; // a QUILL element was read
    char interfaceVersion[64];
    char implVersion[64];
    char status[64];         // "OK", "misconfigured", ...
    HostAsset host;          // from HOST.ASSET
    PtrVector* adapters;     // AdapterAsset, with their PortAsset
    PtrVector* fcpTargets;   // FCPTargetAsset
    PtrVector* ieAssets;     // IEAsset, with management addresses
    PtrVector* connectivity; // AdapterConnectivity, with visible targets
    PtrVector* topologies;   // IETopology, ports, attached ports
    PtrVector* lunInfos;     // TargetLunInfo, with LunAsset
    PtrVector* mappings;     // TargetMapping, with entries
};

// Result codes of the reader.
enum XmlrResponseStatus {
    XMLR_RESPONSE_OK = 0,
    XMLR_RESPONSE_NO_MEMORY = 1,
    XMLR_RESPONSE_NOT_WELL_FORMED = 2,  // expat refused the document, or it is cut short
    XMLR_RESPONSE_NOT_AGENT = 3,        // well formed, but not the agent's document
    XMLR_RESPONSE_TOO_MANY_RECORDS = 4, // the records would outgrow the bound of the document's size
};

// The bound of the records against the bytes of the document.
#define XMLR_RECORD_FACTOR 4
#define XMLR_RECORD_FIXED (4u << 20)

// A zero-filled response with its lists made, or null.
AgentResponse* xmlr_createResponse(void);
// Destroys every record, the lists and the response; accepts null.
void xmlr_destroyResponse(AgentResponse* response);

// An incremental reader filling `response` (borrowed). Null when memory is
// short or the response is missing.
struct ResponseReader;
ResponseReader* xmlr_createResponseReader(AgentResponse* response);
void xmlr_destroyResponseReader(ResponseReader* reader);

// Feeds one piece of the document; XMLR_RESPONSE_OK while all is well, else the
// first error, which stays.
int xmlr_feedResponse(ResponseReader* reader, const char* data, size_t length);
// The document is complete: XMLR_RESPONSE_OK when it was well formed and the
// agent's, else the first error.
int xmlr_finishResponse(ResponseReader* reader);

// The whole document at once (create, feed, finish, destroy the reader).
int xmlr_parseResponse(AgentResponse* response, const char* data, size_t length);

#endif
