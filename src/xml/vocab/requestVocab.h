// The request vocabulary: the elements and attributes of the documents a
// client posts (docs/quill-request.rng), written once for the request
// writer (request/) and the request unmarshaller (query/).
//
// The agent matches every name ignoring case; the writer writes them as
// given here.
#ifndef QUILL_XML_REQUESTVOCAB_H
#define QUILL_XML_REQUESTVOCAB_H

// The query elements, X(tag, element), in the order of their codes
// (XmlvRequestQuery).
#define XMLV_REQUEST_QUERIES(X)                                                                              \
    X(HBA, "HBA.QUERY")                                                                                      \
    X(HBA_ASSET, "HBA.ASSET.QUERY")                                                                          \
    X(IE_TOPOLOGY, "IE.TOPOLOGY.QUERY")                                                                      \
    X(LUN, "LUN.QUERY")                                                                                      \
    X(TARGET_MAPPING, "TARGET.MAPPING.QUERY")                                                                \
    X(INQUIRY, "INQUIRY.QUERY")

enum XmlvRequestQuery {
#define XMLV_QUERY_CODE(tag, element) XMLV_QUERY_##tag,
    XMLV_REQUEST_QUERIES(XMLV_QUERY_CODE)
#undef XMLV_QUERY_CODE
        XMLV_QUERY_COUNT, // not a query: the number of query elements
};

// The elements, by query code.
inline constexpr const char* XMLV_QUERY_ELEMENTS[] = {
#define XMLV_QUERY_ELEMENT(tag, element) element,
    XMLV_REQUEST_QUERIES(XMLV_QUERY_ELEMENT)
#undef XMLV_QUERY_ELEMENT
};

// The element of a query code; null for any other code.
constexpr const char* xmlv_queryElement(int query)
{
    return query >= 0 && query < XMLV_QUERY_COUNT ? XMLV_QUERY_ELEMENTS[query] : nullptr;
}

// The envelope and the specifiers, with their attributes.
inline constexpr char XMLV_REQUEST[] = "QUILL.REQUEST";
inline constexpr char XMLV_HBA_SPECIFIER[] = "HBA.SPECIFIER";         // in HBA.ASSET, TARGET.MAPPING
inline constexpr char XMLV_TARGET_SPECIFIER[] = "TARGET.SPECIFIER";   // in LUN, IE.TOPOLOGY
inline constexpr char XMLV_LUN_SPECIFIER[] = "LUN.SPECIFIER";         // in INQUIRY
inline constexpr char XMLV_INQUIRY_SPECIFIER[] = "INQUIRY.SPECIFIER"; // in LUN.SPECIFIER
inline constexpr char XMLV_ATTR_PORT_WWN[] = "PortWWN";
inline constexpr char XMLV_ATTR_ADAPTER_PWWN[] = "AdapterPWWN";
inline constexpr char XMLV_ATTR_TARGET_PWWN[] = "TargetPWWN";
inline constexpr char XMLV_ATTR_FCP_LUN_ID[] = "FcpLunId";
inline constexpr char XMLV_ATTR_EVPD[] = "Evpd";
inline constexpr char XMLV_ATTR_PAGE_CODE[] = "PageCode";
inline constexpr char XMLV_ATTR_LENGTH[] = "Length";

#endif
