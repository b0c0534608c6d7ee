// Inquiry discovery: caller-chosen INQUIRY commands sent to chosen LUNs, the
// raw response pages kept in the InquirySpecifier records.
//
// Invariants:
//  - A specifier's `valid` becomes 1 only when its INQUIRY returned status 0;
//    its `page` then holds whatever the library placed there.
//  - Each INQUIRY is tried at most twice, without delay.
//  - One adapter is open at a time, closed after its LunSpecifier.
#ifndef QUILL_INQUIRY_DISCO_H
#define QUILL_INQUIRY_DISCO_H

#include "quill_hbaapi.h"

struct PtrVector;
struct LunSpecifier;

// Runs fcad_discoverInquiryData for every LunSpecifier, in list order.
// A missing list does nothing.
void fcad_discoverAllInquiries(PtrVector* lunSpecifiers);

// Opens the adapter owning the specifier's adapter port and sends every
// INQUIRY of its list in order. A missing specifier does nothing.
void fcad_discoverInquiryData(LunSpecifier* specifier);

#endif
