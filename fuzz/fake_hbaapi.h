// A fake FC-HBA library for the fuzz targets: the discovery code links
// these HBA_* functions in place of the real library, and every answer that
// comes from a device or the fabric is taken from the fuzzer's bytes.
//
// The host side is fixed and sane: one adapter "fuzz-0" with one port,
// port WWN 1000000000000001 in fabric 2000000000000001; its number of
// discovered ports is the first byte of the script modulo 5. Everything a
// remote port answers is scripted, one record per call, in call order:
//
//   selector byte   status: below 160 OK (0), below 208 SCSI CHECK
//                   CONDITION (9), else the low four bits (any status,
//                   7 "more data" included)
//   length (2 bytes, big-endian) and that many data bytes (fewer when the
//   script ends), copied into the response buffer up to its size; the rest
//   of the buffer keeps what the caller put there
//
// then, for CHECK CONDITION, one sense length byte and the sense bytes; for
// a CT pass-through (either call), one flag byte after the selector (bit 0: write the
// accept code 8002h into the response's CT header after the data, so the
// fuzzer need not find it). Mapping calls take a 4-byte entry count after
// the selector: entries that fit the caller's buffer are filled from the
// data, NumberOfEntries is set to the scripted count, even when it says more
// than the buffer holds. Discovered port attributes are data bytes copied
// over the whole record.
//
// The library's own mapping counts stay at most 65536: discovery sizes its
// mapping buffers by what the library reports, and a count of billions
// would test the machine's memory rather than the code.
//
// Counts follow the script's length, so that most inputs stay small and
// quick: every count a device or the fabric answers with (the LUN LIST
// LENGTH of REPORT LUNS, the entry count of the CT lists GIEL, GMAL, GPL
// and GAPNL, the mapping counts) is cut to length / 32 + 2^(length / 512)
// for a script of `length` bytes. A script of 100 bytes names at most 4
// LUNs, one of 1,024 bytes 36; the part that doubles every 512 bytes lets
// scripts of 8,192 bytes (the targets' largest input) name 65,792 and so
// pass the discovery bounds of 65,536 (the seeds named "bound_*" do).
//
// When the script is used up, every scripted call answers HBA_STATUS_ERROR
// and writes nothing, so each run ends.
#ifndef QUILL_FUZZ_FAKE_HBAAPI_H
#define QUILL_FUZZ_FAKE_HBAAPI_H

#include <cstddef>
#include <cstdint>

// The script for the calls that follow; the bytes must stay valid until the
// next call. Resets the count of open adapters.
void fakeHbaSetScript(const uint8_t* data, size_t size);

// Adapters opened and not yet closed since the script was set: every
// discovery operation closes what it opens, so this is 0 after each.
int fakeHbaOpenAdapters(void);

#endif
