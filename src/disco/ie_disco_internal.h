// The payload parsers of interconnect element discovery (ie_disco.h), for
// the module and its tests.
#ifndef QUILL_IE_DISCO_INTERNAL_H
#define QUILL_IE_DISCO_INTERNAL_H

#include <cstddef>

struct IEAsset;

// Payload parsers of the GMAL and GIEIL accepts.
// `payload` points just past the 16-byte CT header; `length` is the number
// of payload bytes received: nothing beyond it is read.
void fcad_processGMALResponse(const unsigned char* payload, size_t length, IEAsset* asset);
void fcad_processGIEILResponse(const unsigned char* payload, size_t length, IEAsset* asset);

#endif
