// The FC-HBA library's published header, with what it needs included first.
// HBA_UINT64 is a signed type there; use the converters below for counters.
#ifndef QUILL_HBAAPI_H
#define QUILL_HBAAPI_H

#include <ctime>
#include <cstdint>
#include <hbaapi.h>

inline uint64_t fcad_hbaToU64(HBA_UINT64 v)
{
    return static_cast<uint64_t>(v);
}
inline HBA_UINT64 fcad_u64ToHba(uint64_t v)
{
    return static_cast<HBA_UINT64>(v);
}

#endif
