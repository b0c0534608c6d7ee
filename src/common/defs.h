// The bounded copy of a text into a fixed field, for every layer.
//
// (Status codes are each module's own: 0 for success and small integers
// its header names otherwise; there is no code shared by all modules.)
#ifndef QUILL_DEFS_H
#define QUILL_DEFS_H

#include <cstddef>
#include <cstring>

// Copies the NUL-terminated text src into the fixed field dst of dstSize
// bytes, cutting it to dstSize - 1 characters; dst is always NUL-terminated
// (when dstSize > 0). A null src gives an empty text.
inline void quillCopyText(char* dst, size_t dstSize, const char* src)
{
    if (dst == nullptr || dstSize == 0)
        return;
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t n = strnlen(src, dstSize - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

#endif
