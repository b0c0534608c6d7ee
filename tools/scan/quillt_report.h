// The helpers every text report module of the query tools shares.
#ifndef QUILL_QUILLT_REPORT_H
#define QUILL_QUILLT_REPORT_H

#include <cstdio>

#include "vector.h"

// The line that opens most report blocks: 77 hyphen-minus and a newline.
void quillt_printSeparator(FILE* out);

// Calls print(out, element) for every element of the list, in order.
// Nothing when the stream or the list is null.
template <typename T>
inline void quillt_printEach(FILE* out, PtrVector* list, void (*print)(FILE*, T*))
{
    if (out == nullptr || list == nullptr)
        return;
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++)
        print(out, vectorAt<T>(list, static_cast<int>(i)));
}

#endif
