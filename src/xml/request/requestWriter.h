// The request writer: the documents a client posts to the agent
// (docs/quill-request.rng), in the request vocabulary (requestVocab.h).
//
// A document is xmlw_requestBegin, the query elements, xmlw_requestEnd.
// Every element is one line ending in LF, without indentation; a query
// element with specifiers is xmlw_queryBegin, its specifier lines,
// xmlw_queryEnd, and one without is xmlw_queryEmpty (<HBA.QUERY/>).
// Attribute values go through the text rule and the escaper of the markup
// layer (markup.h): a text taken from an agent's answer cannot break the
// document. Query codes are XmlvRequestQuery values; an unknown code writes
// nothing. Nothing is written on a null stream.
#ifndef QUILL_XML_REQUESTWRITER_H
#define QUILL_XML_REQUESTWRITER_H

#include <cstdint>

#include "outputStream.h"
#include "requestVocab.h"

struct Sbuf;

// The XML declaration (version 1.0, UTF-8 by default) and <QUILL.REQUEST>.
void xmlw_requestBegin(OutputStream* os);
// </QUILL.REQUEST>
void xmlw_requestEnd(OutputStream* os);

void xmlw_queryBegin(OutputStream* os, int query);
void xmlw_queryEnd(OutputStream* os, int query);
void xmlw_queryEmpty(OutputStream* os, int query);

// <HBA.SPECIFIER PortWWN="..."/>
void xmlw_hbaSpecifier(OutputStream* os, const char* portWWN);
// <TARGET.SPECIFIER AdapterPWWN="..." TargetPWWN="..."/>
void xmlw_targetSpecifier(OutputStream* os, const char* adapterPWWN, const char* targetPWWN);
// <LUN.SPECIFIER AdapterPWWN="..." TargetPWWN="..." FcpLunId="<16 hex digits>">
// and its end tag; the INQUIRY.SPECIFIER lines go between.
void xmlw_lunSpecifierBegin(OutputStream* os, const char* adapterPWWN, const char* targetPWWN,
                            uint64_t fcpLunId);
void xmlw_lunSpecifierEnd(OutputStream* os);
// <INQUIRY.SPECIFIER Evpd="true|false" PageCode="n" Length="n"/>
void xmlw_inquirySpecifier(OutputStream* os, bool evpd, unsigned pageCode, unsigned length);

// A UTF-8 stream appending to sb (borrowed; it outlives the stream). What
// does not fit in memory is dropped, as on every stream.
OutputStream xmlw_sbufStream(Sbuf* sb);

#endif
