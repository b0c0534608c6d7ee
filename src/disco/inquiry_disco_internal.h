// One INQUIRY of inquiry discovery (inquiry_disco.h), for the module.
#ifndef QUILL_INQUIRY_DISCO_INTERNAL_H
#define QUILL_INQUIRY_DISCO_INTERNAL_H

#include "quill_hbaapi.h"

#include <cstdint>

struct InquirySpecifier;

// Sends one INQUIRY into the specifier's page and sets `valid` on success.
void fcad_getInquiryPage(HBA_HANDLE handle, HBA_WWN targetPWWN, uint64_t fcpLunId, InquirySpecifier* inq);

#endif
