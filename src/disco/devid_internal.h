// The device identifier routine: picks the best logical unit designator of a
// Device Identification VPD page (0x83) and stores it as a LUN's LUID.
//
// Invariants:
//  - Only bytes 0 .. length-1 of the page are ever read; a descriptor header
//    or identifier running past them ends the walk.
//  - Only descriptors with association 0 (the logical unit) count. Ranks,
//    best first: NAA 6, NAA 5, NAA 2, NAA 1, EUI-64, T10 vendor id. Other
//    NAA values, vendor-specific and other types are never chosen; a later
//    descriptor of a kind replaces an earlier one of the same kind.
//  - The LUID is written as two lower-case hex digits per identifier byte,
//    NUL-terminated. A descriptor whose identifier is too long for the LUID
//    field (over 131 bytes), or an NAA descriptor without identifier bytes,
//    is no candidate: it replaces nothing and a lesser designator can win.
#ifndef QUILL_DEVID_INTERNAL_H
#define QUILL_DEVID_INTERNAL_H

struct LunAsset;

// Fills `lun->luid` and sets `lun->luidValid` when the page (its first
// `length` bytes received) holds a usable designator. A page whose code is
// not 0x83, or a missing argument, leaves the asset untouched.
void fcad_getDevid(const unsigned char* page, int length, LunAsset* lun);

#endif
