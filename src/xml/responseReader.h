// Reader of the agent's response documents (the body of a 200 answer):
// the client side of the protocol. It turns the response elements back into
// the asset records discovery builds (assets.h), so that a client holds
// what a query tool on the agent's host would hold after its discovery.
//
// Invariants:
//  - The expat parser is created with the encoding ISO-8859-1 given
//    explicitly: the agent declares "ISO8859_1", a name expat does not know.
//    Texts are stored as ISO-8859-1 bytes, as the agent had them.
//  - Text fields are cut to their record's size (assets.h); a missing
//    attribute leaves the field as created (empty, 0); a number that does not
//    read as one stores 0. Only the document's shape is judged, not values.
//  - A child element is added only to the open parent of its kind
//    (PORT.ASSET to the open ADAPTER.ASSET, ...); a child outside its parent
//    makes the document unacceptable.
//  - Every record in an AgentResponse is owned by it, in document order.
//  - The document must be the agent's: its root is QUILL.RESPONSE.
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
enum QrespStatus {
    QRESP_OK = 0,
    QRESP_NO_MEMORY = 1,
    QRESP_NOT_WELL_FORMED = 2, // expat refused the document, or it is cut short
    QRESP_NOT_AGENT = 3,       // well formed, but not the agent's document
};

// A zero-filled response with its lists made, or null.
AgentResponse* qresp_createResponse(void);
// Destroys every record, the lists and the response; accepts null.
void qresp_destroyResponse(AgentResponse* response);

// An incremental reader filling `response` (borrowed). Null when memory is
// short or the response is missing.
struct ResponseReader;
ResponseReader* qresp_createReader(AgentResponse* response);
void qresp_destroyReader(ResponseReader* reader);

// Feeds one piece of the document; QRESP_OK while all is well, else the
// first error, which stays.
int qresp_feed(ResponseReader* reader, const char* data, size_t length);
// The document is complete: QRESP_OK when it was well formed and the
// agent's, else the first error.
int qresp_finish(ResponseReader* reader);

// The whole document at once (create, feed, finish, destroy the reader).
int qresp_parse(AgentResponse* response, const char* data, size_t length);

#endif
