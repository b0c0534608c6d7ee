// File output stream: an OutputStream over a stdio stream (the query
// tools' XML output). The stdio stream is borrowed: destroying the output
// stream leaves it open.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and
// `outputStream`; nothing of Quill above it. Every library may use it.
#ifndef QUILL_FILEOUTPUTSTREAM_H
#define QUILL_FILEOUTPUTSTREAM_H

#include <cstdio>

#include "outputStream.h"

// None for a null stream or when memory is short.
OutputStream* fileOutputStreamCreate(FILE* stream);
// Frees the record only.
void fileOutputStreamDestroy(OutputStream* os);

#endif
