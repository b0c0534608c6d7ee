#include "trace.h"

#include <cstdarg>
#include <unistd.h>

#include "defs.h"
#include "util.h"

int TRACE = 0;
int QUILL_PID = -1;
char TRACE_FILE[1024] = "";

void trace_init(int level, const char* path)
{
    TRACE = level;
    QUILL_PID = static_cast<int>(getpid());
    quillCopyText(TRACE_FILE, sizeof TRACE_FILE, path != nullptr ? path : TRACE_DEFAULT_FILE);
    closeFile(openFile(TRACE_FILE, FILE_MODE_APPEND));
}

void setTrace(int level)
{
    TRACE = level;
}

int getTrace(void)
{
    return TRACE;
}

namespace {

const char* levelTag(int level)
{
    switch (level) {
    case 1: return "INFO";
    case 2: return "WARN";
    case 3: return "ERR ";
    default: return nullptr;
    }
}

} // namespace

void printTraceHeader(FILE* stream, int level)
{
    const char* tag = levelTag(level);
    if (stream == nullptr || tag == nullptr)
        return;
    const char* stamp = getTimeStamp();
    fprintf(stream, "%s PID: %d %s: ", stamp != nullptr ? stamp : TRACE_NO_TIME, QUILL_PID, tag);
}

void trace(int level, const char* format, ...)
{
    if (!traceOn(level) || format == nullptr)
        return;
    FILE* file = openFile(TRACE_FILE, FILE_MODE_APPEND);
    if (file == nullptr)
        return;
    printTraceHeader(file, level);
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    closeFile(file);
}
