// Query-argument line reading: the lines a tool reads on stdin, and one
// command-line operand. Beyond the sanitizers it checks that every argument
// kept has a known type and texts within their bounds, that no more lines
// are kept than the input has newlines (plus one), and that printing the
// lines and reading them back gives the same lines again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "args.h"
#include "args_internal.h"
#include "fuzz_support.h"

namespace {

void destroyAll(PtrVector* v)
{
    vectorApply(v, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
    vectorDestroy(v);
}

std::string printed(PtrVector* v)
{
    char* text = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&text, &length);
    if (f == nullptr)
        return std::string();
    args_printQueryArgs(f, v);
    fclose(f);
    std::string out(text, length);
    free(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    if (size == 0)
        return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    PtrVector* args = vectorCreate(64);
    if (in == nullptr || args == nullptr) {
        if (in != nullptr)
            fclose(in);
        vectorDestroy(args);
        return 0;
    }
    args_readQueryArgLines(in, args);
    fclose(in);
    for (unsigned i = 0; i < vectorSize(args); i++) {
        QueryArgument* a = static_cast<QueryArgument*>(vectorElementAt(args, static_cast<int>(i)));
        if (a == nullptr || args_letterOfType(a->type) == 0 || strlen(a->arg1) > ARGS_VALUE_MAX ||
            strlen(a->arg2) > ARGS_VALUE_MAX)
            abort();
    }
    // Every line is read whole: one argument at most per input line.
    if (vectorSize(args) > static_cast<unsigned>(std::count(data, data + size, '\n')) + 1)
        abort();

    // Printed lines read back as the same lines.
    std::string once = printed(args);
    if (!once.empty()) {
        FILE* again = fmemopen(&once[0], once.size(), "r");
        PtrVector* back = vectorCreate(64);
        if (again != nullptr && back != nullptr) {
            args_readQueryArgLines(again, back);
            if (printed(back) != once)
                abort();
        }
        if (again != nullptr)
            fclose(again);
        destroyAll(back);
    }
    destroyAll(args);

    std::string operand(reinterpret_cast<const char*>(data), size);
    QueryArgument* a = args_parseCmdLineArg(operand.c_str(), ARGS_QA_ADAPTER);
    args_destroyQueryArgument(a);
    return 0;
}
