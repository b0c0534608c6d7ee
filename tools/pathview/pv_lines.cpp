// pathview's input lines: qualified per source, each once.
#include "pv_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "topo_data.h"

namespace {

// --- A set of lines, compared by type and both texts ---

uint32_t lineHash(const QueryArgument* a)
{
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(a->type); // FNV-1a
    for (const char* t : {a->arg1, a->arg2}) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p != '\0'; p++)
            h = (h ^ *p) * 16777619u;
        h = (h ^ 0xffu) * 16777619u; // ends the text: "ab,c" is not "a,bc"
    }
    return h;
}

bool sameLine(const QueryArgument* a, const QueryArgument* b)
{
    return a->type == b->type && strcmp(a->arg1, b->arg1) == 0 && strcmp(a->arg2, b->arg2) == 0;
}

// Open addressing over a power-of-two array sized once for every line
// (at most two thirds full), so that it never grows. A slot holds the
// position where the line is kept in the array the set is over, and the
// line's hash: 8 bytes.
struct LineSet {
    struct Slot {
        uint32_t line; // position + 1 in lines; 0: free
        uint32_t hash;
    };
    QueryArgument* const* lines = nullptr;
    Slot* slots = nullptr;
    uint32_t mask = 0;
    ~LineSet()
    {
        free(slots);
    }
};

// Room for n lines in the set; false when memory is short.
bool lineSetInit(LineSet* set, QueryArgument* const* lines, unsigned n)
{
    uint64_t capacity = 64;
    while (capacity * 2 < 3 * static_cast<uint64_t>(n))
        capacity *= 2;
    set->lines = lines;
    set->slots = static_cast<LineSet::Slot*>(calloc(capacity, sizeof(LineSet::Slot)));
    set->mask = static_cast<uint32_t>(capacity - 1);
    return set->slots != nullptr;
}

// Adds line i of the set's array, to be kept at position kept (<= i):
// true when added, false when an equal line is there. The lines at the
// positions the set holds must stay where they are.
bool lineSetAdd(LineSet* set, unsigned i, unsigned kept)
{
    const QueryArgument* line = set->lines[i];
    uint32_t hash = lineHash(line);
    uint32_t j = hash & set->mask;
    for (; set->slots[j].line != 0; j = (j + 1) & set->mask)
        if (set->slots[j].hash == hash && sameLine(set->lines[set->slots[j].line - 1], line))
            return false;
    set->slots[j] = LineSet::Slot {kept + 1, hash};
    return true;
}

// --- Building the set ---

struct Work {
    PvLines* out;
    QueryArgument** lines; // in input order; the array owned, not the lines
    unsigned n;
};

// The line as given when text1 and text2 are its texts, else a new record
// of them, kept in made; null when memory is short.
QueryArgument* lineOf(PvLines* out, QueryArgument* qa, const char* text1, const char* text2)
{
    if (strcmp(qa->arg1, text1) == 0 && strcmp(qa->arg2, text2) == 0)
        return qa;
    QueryArgument* made = args_makeQueryArgument(qa->type, text1, text2);
    if (made == nullptr)
        return nullptr;
    if (vectorAppend(out->made, made) == nullptr) {
        args_destroyQueryArgument(made);
        return nullptr;
    }
    return made;
}

// Lookup tables of one source, made of its lines.
struct SourceMaps {
    TextMap* portHost = pv_createTextMap();   // adapter port WWN -> host name (a lines)
    TextMap* devicePort = pv_createTextMap(); // OS device name -> adapter port WWN (x lines)
    ~SourceMaps()
    {
        pv_destroyTextMap(portHost);
        pv_destroyTextMap(devicePort);
    }
    bool ok() const
    {
        return portHost != nullptr && devicePort != nullptr;
    }
};

// The host name as the source writes it: NAME@SOURCE when another source
// reports the same name.
void hostNameOf(char* buf, const char* name, TextMap* clash, const char* source)
{
    char joined[2 * ARGS_VALUE_MAX + 2];
    if (pv_textMapGet(clash, name) != nullptr)
        snprintf(joined, sizeof joined, "%s@%s", name, source);
    else
        snprintf(joined, sizeof joined, "%s", name);
    pv_cutName(buf, joined, ARGS_VALUE_MAX);
}

// The device name with its host: HOST:NAME, or as it is when the host is
// unknown. A name already qualified by its host gets the host's new name.
void deviceNameOf(char* buf, const char* device, const char* host, TextMap* clash, const char* source)
{
    if (host == nullptr) {
        pv_cutName(buf, device, ARGS_VALUE_MAX);
        return;
    }
    char name[ARGS_VALUE_MAX + 1];
    hostNameOf(name, host, clash, source);
    size_t n = strlen(host);
    const char* rest = strncmp(device, host, n) == 0 && device[n] == ':' ? device + n + 1 : device;
    char joined[2 * ARGS_VALUE_MAX + 2];
    snprintf(joined, sizeof joined, "%s:%s", name, rest);
    pv_cutName(buf, joined, ARGS_VALUE_MAX);
}

// Rewrites the lines [from, to) of one source: host names that clash and
// unqualified OS device names. 0, or -1 when memory is short.
int qualifySource(Work* w, unsigned from, unsigned to, TextMap* clash, const char* source)
{
    SourceMaps maps;
    if (!maps.ok())
        return -1;
    for (unsigned i = from; i < to; i++) {
        QueryArgument* qa = w->lines[i];
        if (qa->type == ARGS_QA_ADAPTER)
            pv_textMapPut(maps.portHost, qa->arg1, const_cast<char*>(qa->arg2));
        else if (qa->type == ARGS_QA_ADAPTER_SCSI)
            pv_textMapPut(maps.devicePort, qa->arg2, const_cast<char*>(qa->arg1));
    }
    for (unsigned i = from; i < to; i++) {
        QueryArgument* qa = w->lines[i];
        char text[ARGS_VALUE_MAX + 1];
        const char* port = nullptr;
        if (qa->type == ARGS_QA_ADAPTER) {
            hostNameOf(text, qa->arg2, clash, source);
        } else if (qa->type == ARGS_QA_ADAPTER_SCSI || qa->type == ARGS_QA_LUNKEY_DEVICE) {
            port = qa->type == ARGS_QA_ADAPTER_SCSI
                       ? qa->arg1
                       : static_cast<const char*>(pv_textMapGet(maps.devicePort, qa->arg2));
            deviceNameOf(text, qa->arg2, static_cast<const char*>(pv_textMapGet(maps.portHost, port)), clash,
                         source);
        } else {
            continue;
        }
        QueryArgument* line = lineOf(w->out, qa, qa->arg1, text);
        if (line == nullptr)
            return -1;
        w->lines[i] = line;
    }
    return 0;
}

// Host names that more than one source reports, each mapped to itself.
// Null when memory is short.
TextMap* clashingHosts(Work* w, const PvSource* sources, unsigned nsources)
{
    TextMap* firstSource = pv_createTextMap(); // name -> PvSource
    TextMap* clash = pv_createTextMap();
    bool ok = firstSource != nullptr && clash != nullptr;
    unsigned n = w->n;
    for (unsigned s = 0; ok && s < nsources; s++) {
        unsigned to = s + 1 < nsources ? sources[s + 1].start : n;
        for (unsigned i = sources[s].start; ok && i < to; i++) {
            QueryArgument* qa = w->lines[i];
            if (qa->type != ARGS_QA_ADAPTER)
                continue;
            void* first = pv_textMapPut(firstSource, qa->arg2, const_cast<PvSource*>(&sources[s]));
            ok = first != nullptr;
            if (ok && first != &sources[s])
                ok = pv_textMapPut(clash, qa->arg2, const_cast<char*>(qa->arg2)) != nullptr;
        }
    }
    pv_destroyTextMap(firstSource);
    if (!ok) {
        pv_destroyTextMap(clash);
        return nullptr;
    }
    return clash;
}

// One warning per OS device name that x lines give to adapter ports of two
// hosts.
void warnSharedDevices(QueryArgument** lines, unsigned count, FILE* warn)
{
    // Without x lines there is nothing to warn about: spare the map of
    // every adapter port.
    if (std::none_of(lines, lines + count,
                     [](const QueryArgument* qa) { return qa->type == ARGS_QA_ADAPTER_SCSI; }))
        return;
    TextMap* portHost = pv_createTextMap();   // adapter port -> host name
    TextMap* deviceHost = pv_createTextMap(); // device -> host name
    TextMap* said = pv_createTextMap();       // devices warned about
    for (unsigned i = 0; portHost != nullptr && deviceHost != nullptr && said != nullptr && i < count; i++) {
        QueryArgument* qa = lines[i];
        if (qa->type == ARGS_QA_ADAPTER) {
            pv_textMapPut(portHost, qa->arg1, const_cast<char*>(qa->arg2));
            continue;
        }
        if (qa->type != ARGS_QA_ADAPTER_SCSI)
            continue;
        const char* host = static_cast<const char*>(pv_textMapGet(portHost, qa->arg1));
        if (host == nullptr)
            continue;
        const char* first =
            static_cast<const char*>(pv_textMapPut(deviceHost, qa->arg2, const_cast<char*>(host)));
        if (first == nullptr || strcmp(first, host) == 0 || pv_textMapGet(said, qa->arg2) != nullptr)
            continue;
        pv_textMapPut(said, qa->arg2, const_cast<char*>(qa->arg2));
        if (warn != nullptr)
            fprintf(warn,
                    "pathview: hosts %s and %s both name an OS device %s: the lines do not tell them apart\n",
                    first, host, qa->arg2);
    }
    pv_destroyTextMap(portHost);
    pv_destroyTextMap(deviceHost);
    pv_destroyTextMap(said);
}

// Sorts the lines by ascending type, stably, counting them into place (the
// types of the handler table are all that reading gives). 0, or -1 when
// memory is short.
int sortByType(QueryArgument** lines, unsigned n)
{
    size_t start[PV_HANDLER_COUNT + 1] = {};
    for (unsigned i = 0; i < n; i++) {
        int type = lines[i]->type;
        if (type < 0 || type >= PV_HANDLER_COUNT) {
            std::stable_sort(lines, lines + n,
                             [](QueryArgument* a, QueryArgument* b) { return a->type < b->type; });
            return 0;
        }
        start[type + 1]++;
    }
    for (int t = 0; t < PV_HANDLER_COUNT; t++)
        start[t + 1] += start[t];
    QueryArgument** sorted = static_cast<QueryArgument**>(malloc(sizeof(QueryArgument*) * (n > 0 ? n : 1)));
    if (sorted == nullptr)
        return -1;
    for (unsigned i = 0; i < n; i++)
        sorted[start[lines[i]->type]++] = lines[i];
    memcpy(lines, sorted, sizeof(QueryArgument*) * n);
    free(sorted);
    return 0;
}

int prepare(Work* w, PtrVector* queryArgs, const PvSource* sources, unsigned nsources, FILE* warn)
{
    unsigned n = w->n;
    for (unsigned i = 0; i < n; i++)
        w->lines[i] = vectorAt<QueryArgument>(queryArgs, i);
    if (nsources > 1) {
        TextMap* clash = clashingHosts(w, sources, nsources);
        if (clash == nullptr)
            return -1;
        int rc = 0;
        for (unsigned s = 0; rc == 0 && s < nsources; s++)
            rc = qualifySource(w, sources[s].start, s + 1 < nsources ? sources[s + 1].start : n, clash,
                               sources[s].name);
        pv_destroyTextMap(clash);
        if (rc != 0)
            return -1;
    }
    {
        // The distinct lines move to the front of the same array: a line
        // kept is never behind one looked at later.
        LineSet set;
        if (!lineSetInit(&set, w->lines, n))
            return -1;
        unsigned kept = 0;
        for (unsigned i = 0; i < n; i++)
            if (lineSetAdd(&set, i, kept))
                w->lines[kept++] = w->lines[i];
        w->out->lines = w->lines;
        w->out->count = kept;
        w->lines = nullptr;
    }
    if (sortByType(w->out->lines, w->out->count) != 0)
        return -1;
    warnSharedDevices(w->out->lines, w->out->count, warn);
    return 0;
}

} // namespace

int pv_prepareLines(PtrVector* queryArgs, const PvSource* sources, unsigned nsources, FILE* warn,
                    PvLines* out)
{
    if (out == nullptr)
        return -1;
    *out = PvLines {};
    if (queryArgs == nullptr)
        return 0;
    out->made = vectorCreate(16);
    unsigned n = vectorSize(queryArgs);
    Work w {out, static_cast<QueryArgument**>(malloc(sizeof(QueryArgument*) * (n > 0 ? n : 1))), n};
    int rc =
        out->made != nullptr && w.lines != nullptr ? prepare(&w, queryArgs, sources, nsources, warn) : -1;
    free(w.lines);
    if (rc != 0)
        pv_releaseLines(out);
    return rc;
}

void pv_releaseLines(PvLines* lines)
{
    if (lines == nullptr)
        return;
    free(lines->lines);
    if (lines->made != nullptr)
        vectorApply(lines->made,
                    [](void* qa) { args_destroyQueryArgument(static_cast<QueryArgument*>(qa)); });
    vectorDestroy(lines->made);
    *lines = PvLines {};
}
