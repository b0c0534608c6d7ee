#include "util.h"
#include "util_internal.h"

#include <cstring>

namespace {

time_t (*clockSource)(time_t*) = time;

} // namespace

void utilSetClock(time_t (*clock)(time_t*))
{
    clockSource = clock != nullptr ? clock : time;
}

char* utilTimeStamp(void)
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

FILE* utilOpenFile(const char* path, int mode)
{
    const char* how;
    switch (mode) {
    case UTIL_FILE_MODE_WRITE: how = "w+"; break;
    case UTIL_FILE_MODE_APPEND: how = "a+"; break;
    case UTIL_FILE_MODE_UPDATE: how = "r+"; break;
    default: return nullptr;
    }
    if (path == nullptr)
        return nullptr;
    return fopen(path, how);
}

int utilCloseFile(FILE* stream)
{
    return stream == nullptr ? 0 : fclose(stream);
}

namespace {
bool memoryRanOut = false;
}

void utilNoteNoMemory(void)
{
    memoryRanOut = true;
}

bool utilMemoryRanOut(void)
{
    return memoryRanOut;
}

void utilClearNoMemory(void)
{
    memoryRanOut = false;
}
