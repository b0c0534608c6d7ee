#include "util.h"

#include <cstring>

namespace {

time_t (*clockSource)(time_t*) = time;

} // namespace

void utilSetClock(time_t (*clock)(time_t*))
{
    clockSource = clock != nullptr ? clock : time;
}

char* getTimeStamp(void)
{
    time_t now = clockSource(nullptr);
    char* text = now == static_cast<time_t>(-1) ? nullptr : ctime(&now);
    if (text == nullptr)
        return nullptr;
    char* newline = strchr(text, '\n');
    if (newline != nullptr)
        *newline = '\0';
    return text;
}

FILE* openFile(const char* path, int mode)
{
    const char* how;
    switch (mode) {
    case FILE_MODE_WRITE: how = "w+"; break;
    case FILE_MODE_APPEND: how = "a+"; break;
    case FILE_MODE_UPDATE: how = "r+"; break;
    default: return nullptr;
    }
    if (path == nullptr)
        return nullptr;
    return fopen(path, how);
}

int closeFile(FILE* stream)
{
    return stream == nullptr ? 0 : fclose(stream);
}

namespace {
bool memoryRanOut = false;
}

void quillNoteNoMemory(void)
{
    memoryRanOut = true;
}

bool quillMemoryRanOut(void)
{
    return memoryRanOut;
}

void quillClearNoMemory(void)
{
    memoryRanOut = false;
}
