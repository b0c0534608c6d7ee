#include "sbuf.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "util.h"
#include <cstring>

namespace {

// The 1 held back is the terminator's byte: capacity 8 with size 5 leaves 2. While size stays
// below capacity the result is never negative, which the callers' casts to unsigned and size_t
// rely on.
int room(const Sbuf* sb)
{
    return sb->capacity - sb->size - 1;
}

// Reallocates the string to (capacity + 1) * 2 bytes; false (buffer
// unchanged) when that overflows or memory is short.
bool grow(Sbuf* sb)
{
    long long wanted = (static_cast<long long>(sb->capacity) + 1) * 2;
    if (wanted > INT_MAX)
        return false;
    char* grown = static_cast<char*>(realloc(sb->string, static_cast<size_t>(wanted)));
    if (grown == nullptr) {
        utilNoteNoMemory();
        return false;
    }
    sb->string = grown;
    sb->capacity = static_cast<int>(wanted);
    return true;
}

} // namespace

Sbuf* sbufCreate(unsigned capacity)
{
    if (capacity == 0 || capacity > INT_MAX)
        return nullptr;
    Sbuf* sb = static_cast<Sbuf*>(calloc(1, sizeof(Sbuf)));
    if (sb == nullptr) {
        utilNoteNoMemory();
        return nullptr;
    }
    // Only the terminator is written: the rest of the room is touched when
    // text arrives, so a large buffer that holds little costs few pages.
    sb->string = static_cast<char*>(malloc(capacity));
    if (sb->string == nullptr) {
        utilNoteNoMemory();
        free(sb);
        return nullptr;
    }
    sb->string[0] = '\0';
    sb->capacity = static_cast<int>(capacity);
    sb->size = 0;
    return sb;
}

void sbufDestroy(Sbuf* sb)
{
    if (sb == nullptr)
        return;
    free(sb->string);
    free(sb);
}

int sbufGetSize(Sbuf* sb)
{
    return sb == nullptr ? 0 : sb->size;
}

int sbufGetCapacity(Sbuf* sb)
{
    return sb == nullptr ? 0 : sb->capacity;
}

Sbuf* sbufClear(Sbuf* sb)
{
    if (sb == nullptr)
        return nullptr;
    sb->size = 0;
    sb->string[0] = '\0';
    return sb;
}

Sbuf* sbufAppendBytes(Sbuf* sb, const char* data, unsigned count)
{
    if (sb == nullptr || data == nullptr)
        return nullptr;
    while (count > 0) {
        if (room(sb) == 0 && !grow(sb))
            return nullptr;
        unsigned piece = static_cast<unsigned>(room(sb));
        if (piece > count)
            piece = count;
        memcpy(sb->string + sb->size, data, piece);
        data += piece;
        sb->size += static_cast<int>(piece);
        sb->string[sb->size] = '\0';
        count -= piece;
    }
    return sb;
}

Sbuf* sbufAppendN(Sbuf* sb, const char* text, unsigned count)
{
    if (sb == nullptr || text == nullptr)
        return nullptr;
    // A bounded string copy: the text is read only to its first NUL, the
    // rest of the count is NUL padding.
    unsigned visible = static_cast<unsigned>(strnlen(text, count));
    if (sbufAppendBytes(sb, text, visible) == nullptr)
        return nullptr;
    static const char kZeros[256] = {};
    for (unsigned pad = count - visible; pad > 0;) {
        unsigned piece = pad < sizeof kZeros ? pad : static_cast<unsigned>(sizeof kZeros);
        if (sbufAppendBytes(sb, kZeros, piece) == nullptr)
            return nullptr;
        pad -= piece;
    }
    return sb;
}

Sbuf* sbufAppend(Sbuf* sb, const char* text)
{
    if (sb == nullptr || text == nullptr)
        return nullptr;
    size_t len = strlen(text);
    if (len > UINT_MAX)
        return nullptr;
    return sbufAppendN(sb, text, static_cast<unsigned>(len));
}

Sbuf* sbufVPrintf(Sbuf* sb, const char* format, va_list args)
{
    if (sb == nullptr || format == nullptr)
        return nullptr;
    // Format straight into the free space; only a text that does not fit
    // is formatted a second time, once the buffer has grown to hold it.
    va_list first;
    // vsnprintf uses up the list it is given, so each formatting pass gets its own copy of args.
    va_copy(first, args);
    int length = vsnprintf(sb->string + sb->size, static_cast<size_t>(room(sb)) + 1, format, first);
    va_end(first);
    if (length < 0) {
        sb->string[sb->size] = '\0';
        return nullptr;
    }
    // vsnprintf returns the full length even when it cut the text. Putting the NUL back at size
    // drops the partial text, so a failed growth leaves the old string.
    if (length > room(sb)) {
        sb->string[sb->size] = '\0';
        while (room(sb) < length) {
            if (!grow(sb))
                return nullptr;
        }
        va_list second;
        va_copy(second, args);
        int written = vsnprintf(sb->string + sb->size, static_cast<size_t>(room(sb)) + 1, format, second);
        va_end(second);
        if (written != length) {
            sb->string[sb->size] = '\0';
            return nullptr;
        }
    }
    sb->size += length;
    return sb;
}

Sbuf* sbufPrintf(Sbuf* sb, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Sbuf* result = sbufVPrintf(sb, format, args);
    va_end(args);
    return result;
}

char* sbufGetString(Sbuf* sb)
{
    return sb == nullptr ? nullptr : sb->string;
}

char* sbufGetStringCopy(Sbuf* sb)
{
    return sb == nullptr ? nullptr : strdup(sb->string);
}
