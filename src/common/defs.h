// Small definitions shared by every module of Quill.
//
// Status codes: operations return 0 for success and a small negative or
// module-specific code otherwise; QUILL_OK / QUILL_ERROR name the two
// values most modules use.
#ifndef QUILL_DEFS_H
#define QUILL_DEFS_H

#include <cstddef>
#include <cstring>

#define QUILL_OK 0
#define QUILL_ERROR (-1)

#define QUILL_TRUE 1
#define QUILL_FALSE 0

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
