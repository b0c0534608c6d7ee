// pathview's input lines: qualified per source, each once.
#include "pv_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "topo_data.h"

// The copies' blocks: each a header and then its bytes, handed out in
// turn. A block is well under the allocator's threshold for a mapping of
// its own, so the blocks fill the heap that the records freed as they are
// copied (pv_takeLines) rather than pages of their own.
struct PvLineBlock {
    PvLineBlock* next;
    size_t used;
    size_t size; // bytes after the header
};

namespace {

constexpr size_t kBlockBytes = 64 * 1024 - 64;

char* blockBytes(PvLineBlock* block)
{
    return reinterpret_cast<char*>(block + 1);
}

static_assert(sizeof(PvLineBlock) % alignof(QueryArgument) == 0, "the copies are aligned in their block");

// n bytes aligned to align (a power of two) in the copies' blocks; null
// when memory is short.
void* blockTake(PvLines* out, size_t n, size_t align)
{
    PvLineBlock* block = out->blocks;
    if (block != nullptr) {
        size_t at = (block->used + align - 1) & ~(align - 1);
        if (at <= block->size && n <= block->size - at) {
            block->used = at + n;
            return blockBytes(block) + at;
        }
    }
    size_t size = std::max(kBlockBytes, n);
    block = static_cast<PvLineBlock*>(malloc(sizeof(PvLineBlock) + size));
    if (block == nullptr)
        return nullptr;
    *block = PvLineBlock {out->blocks, n, size};
    out->blocks = block;
    return blockBytes(block);
}

// --- The texts, each kept once ---

uint32_t textHash(const char* text, size_t* len)
{
    uint32_t h = 2166136261u; // FNV-1a
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p != '\0'; p++)
        h = (h ^ *p) * 16777619u;
    *len = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text));
    return h;
}

// Open addressing over the kept texts (at most three quarters full),
// sized at first for a text per line. A slot holds the text and its hash,
// 12 bytes: probes and growing read the slots alone, and a text only when
// its hash matches. The texts kept or found last are looked at first:
// lines name again what the lines just before them named (a target port
// and its units, a unit and its LUN key, a device and its adapter port).
struct TextSet {
    struct __attribute__((packed)) Slot {
        uint32_t hash;
        const char* text; // null: free
    };
    static constexpr unsigned kRecent = 8;
    Slot* slots = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    const char* recent[kRecent] = {};
    uint32_t recentHash[kRecent] = {};
    unsigned recentNext = 0;
    ~TextSet()
    {
        free(slots);
    }
};
static_assert(sizeof(TextSet::Slot) == 12, "a text's slot is its hash and pointer");

bool textSetGrow(TextSet* set, uint64_t capacity)
{
    if (capacity > (uint64_t {1} << 31))
        return false;
    TextSet::Slot* slots = static_cast<TextSet::Slot*>(calloc(capacity, sizeof(TextSet::Slot)));
    if (slots == nullptr)
        return false;
    uint32_t mask = static_cast<uint32_t>(capacity - 1);
    for (uint32_t i = 0; i < set->capacity; i++) {
        TextSet::Slot slot = set->slots[i];
        if (slot.text == nullptr)
            continue;
        uint32_t j = slot.hash & mask;
        while (slots[j].text != nullptr)
            j = (j + 1) & mask;
        slots[j] = slot;
    }
    free(set->slots);
    set->slots = slots;
    set->capacity = static_cast<uint32_t>(capacity);
    return true;
}

// Room for n texts before the set grows; false when memory is short.
bool textSetInit(TextSet* set, unsigned n)
{
    uint64_t capacity = 64;
    while (capacity * 3 < 4 * static_cast<uint64_t>(n))
        capacity *= 2;
    return textSetGrow(set, capacity);
}

// Asks for the slot of a text of this hash to be in the cache.
void textSetPrefetch(const TextSet* set, uint32_t hash)
{
    __builtin_prefetch(&set->slots[hash & (set->capacity - 1)]);
}

// The kept copy of text (its hash and length given), made on its first
// sight; null when memory is short.
const char* textSetKeep(TextSet* set, PvLines* out, const char* text, uint32_t hash, size_t len)
{
    if ((static_cast<uint64_t>(set->count) + 1) * 4 > static_cast<uint64_t>(set->capacity) * 3 &&
        !textSetGrow(set, uint64_t {set->capacity} * 2))
        return nullptr;
    for (unsigned r = 0; r < TextSet::kRecent; r++)
        if (set->recentHash[r] == hash && set->recent[r] != nullptr && strcmp(set->recent[r], text) == 0)
            return set->recent[r];
    uint32_t mask = set->capacity - 1;
    uint32_t j = hash & mask;
    const char* kept = nullptr;
    for (; set->slots[j].text != nullptr; j = (j + 1) & mask) {
        TextSet::Slot slot = set->slots[j];
        if (slot.hash == hash && strcmp(slot.text, text) == 0) {
            kept = slot.text;
            break;
        }
    }
    if (kept == nullptr) {
        char* copy = static_cast<char*>(blockTake(out, len + 1, 1));
        if (copy == nullptr)
            return nullptr;
        memcpy(copy, text, len + 1);
        set->slots[j] = TextSet::Slot {hash, copy};
        set->count++;
        kept = copy;
    }
    set->recent[set->recentNext] = kept;
    set->recentHash[set->recentNext] = hash;
    set->recentNext = (set->recentNext + 1) % TextSet::kRecent;
    return kept;
}

// --- A set of lines of kept texts: equal lines have the same type and
// the same two text pointers ---

// Made of the type and the hashes of the two texts, so that it is known
// before the texts are looked up.
uint32_t lineHash(int type, uint32_t hash1, uint32_t hash2)
{
    uint64_t h = ((static_cast<uint64_t>(hash1) << 32) | hash2) * 0x9e3779b97f4a7c15ull;
    h = (h ^ (h >> 29) ^ static_cast<uint32_t>(type)) * 0xc2b2ae3d27d4eb4full;
    return static_cast<uint32_t>(h >> 32);
}

bool sameLine(const QueryArgument* a, const QueryArgument* b)
{
    return a->type == b->type && a->arg1 == b->arg1 && a->arg2 == b->arg2;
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

void lineSetPrefetch(const LineSet* set, uint32_t hash)
{
    __builtin_prefetch(&set->slots[hash & set->mask]);
}

// The slot of a line equal to line, or the free slot where it would go.
LineSet::Slot* lineSetFind(LineSet* set, const QueryArgument* line, uint32_t hash)
{
    uint32_t j = hash & set->mask;
    for (; set->slots[j].line != 0; j = (j + 1) & set->mask)
        if (set->slots[j].hash == hash && sameLine(set->lines[set->slots[j].line - 1], line))
            break;
    return &set->slots[j];
}

// --- Building the set ---

struct Work {
    PvLines* out;
    QueryArgument** lines; // in input order; the array owned, not the lines
    unsigned n;
    PtrVector* made;    // of QueryArgument: the rewritten lines; owned
    bool take;          // free each record read once it is copied
    unsigned taken = 0; // the records [0, taken) read are freed
    // The vector of the records read; with take and one source it goes
    // once lines holds them (null then), as lines has every record then.
    PtrVector** read;
};

// The record read at position i.
QueryArgument* readAt(const Work* w, unsigned i)
{
    return *w->read != nullptr ? vectorAt<QueryArgument>(*w->read, static_cast<int>(i)) : w->lines[i];
}

// The line as given when text1 and text2 are its texts, else a new record
// of them, kept in made; null when memory is short.
QueryArgument* lineOf(Work* w, QueryArgument* qa, const char* text1, const char* text2)
{
    if (strcmp(qa->arg1, text1) == 0 && strcmp(qa->arg2, text2) == 0)
        return qa;
    QueryArgument* made = args_makeQueryArgument(qa->type, text1, text2);
    if (made == nullptr)
        return nullptr;
    if (vectorAppend(w->made, made) == nullptr) {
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
        QueryArgument* line = lineOf(w, qa, qa->arg1, text);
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

// Copies the lines of w into the blocks, each distinct line once, to the
// front of w->lines (a line kept is never behind one looked at later), and
// with w->take frees each record read once it is copied. 0, or -1 when
// memory is short.
int keepDistinct(Work* w)
{
    LineSet set;
    if (!lineSetInit(&set, w->lines, w->n))
        return -1;
    TextSet texts;
    if (!textSetInit(&texts, w->n))
        return -1;
    // The hashes of the lines a few ahead are made first and their slots
    // asked for, so that the sets' cache misses overlap.
    struct Ahead {
        uint32_t hash1, hash2;
        size_t len1, len2;
    };
    constexpr unsigned kAhead = 16;
    Ahead ahead[kAhead];
    auto lookAhead = [&](unsigned i) {
        const QueryArgument* qa = w->lines[i];
        Ahead& a = ahead[i % kAhead];
        a.hash1 = textHash(qa->arg1, &a.len1);
        a.hash2 = textHash(qa->arg2, &a.len2);
        textSetPrefetch(&texts, a.hash1);
        textSetPrefetch(&texts, a.hash2);
        lineSetPrefetch(&set, lineHash(qa->type, a.hash1, a.hash2));
    };
    for (unsigned i = 0; i < kAhead && i < w->n; i++)
        lookAhead(i);
    unsigned kept = 0;
    for (unsigned i = 0; i < w->n; i++) {
        QueryArgument* qa = w->lines[i];
        QueryArgument* read = readAt(w, i); // before position i holds a copy
        Ahead a = ahead[i % kAhead];
        if (i + kAhead < w->n)
            lookAhead(i + kAhead);
        QueryArgument line {qa->type, textSetKeep(&texts, w->out, qa->arg1, a.hash1, a.len1),
                            textSetKeep(&texts, w->out, qa->arg2, a.hash2, a.len2)};
        if (line.arg1 == nullptr || line.arg2 == nullptr)
            return -1;
        uint32_t hash = lineHash(qa->type, a.hash1, a.hash2);
        LineSet::Slot* slot = lineSetFind(&set, &line, hash);
        if (slot->line == 0) {
            QueryArgument* copy =
                static_cast<QueryArgument*>(blockTake(w->out, sizeof(QueryArgument), alignof(QueryArgument)));
            if (copy == nullptr)
                return -1;
            *copy = line;
            w->lines[kept] = copy;
            *slot = LineSet::Slot {++kept, hash};
        }
        if (w->take) {
            args_destroyQueryArgument(read);
            w->taken = i + 1;
        }
    }
    w->out->lines = w->lines;
    w->out->count = kept;
    w->lines = nullptr;
    // The array held every line read; keep only what the distinct ones need.
    void* fitted = realloc(w->out->lines, sizeof(QueryArgument*) * (kept > 0 ? kept : 1));
    if (fitted != nullptr)
        w->out->lines = static_cast<QueryArgument**>(fitted);
    return 0;
}

int prepare(Work* w, const PvSource* sources, unsigned nsources, FILE* warn)
{
    unsigned n = w->n;
    for (unsigned i = 0; i < n; i++)
        w->lines[i] = vectorAt<QueryArgument>(*w->read, i);
    if (w->take && nsources <= 1) {
        vectorDestroy(*w->read);
        *w->read = nullptr;
    }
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
    if (keepDistinct(w) != 0)
        return -1;
    if (sortByType(w->out->lines, w->out->count) != 0)
        return -1;
    warnSharedDevices(w->out->lines, w->out->count, warn);
    return 0;
}

int prepareFrom(PtrVector** queryArgs, bool take, const PvSource* sources, unsigned nsources, FILE* warn,
                PvLines* out)
{
    unsigned n = vectorSize(*queryArgs);
    Work w {out,      static_cast<QueryArgument**>(malloc(sizeof(QueryArgument*) * (n > 0 ? n : 1))),
            n,        vectorCreate(16),
            take,     0,
            queryArgs};
    int rc = w.made != nullptr && w.lines != nullptr ? prepare(&w, sources, nsources, warn) : -1;
    // The rewritten lines are copied (or lost with the rest when short of
    // memory), as are the records read when they are taken.
    vectorApply(w.made, [](void* qa) { args_destroyQueryArgument(static_cast<QueryArgument*>(qa)); });
    vectorDestroy(w.made);
    if (take && (*queryArgs != nullptr || w.lines != nullptr))
        for (unsigned i = w.taken; i < n; i++)
            args_destroyQueryArgument(readAt(&w, i));
    free(w.lines);
    if (rc != 0)
        pv_releaseLines(out);
    return rc;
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
    return prepareFrom(&queryArgs, false, sources, nsources, warn, out);
}

int pv_takeLines(PtrVector** queryArgs, const PvSource* sources, unsigned nsources, FILE* warn, PvLines* out)
{
    if (out == nullptr || queryArgs == nullptr)
        return -1;
    *out = PvLines {};
    if (*queryArgs == nullptr)
        return 0;
    int rc = prepareFrom(queryArgs, true, sources, nsources, warn, out);
    vectorDestroy(*queryArgs);
    *queryArgs = nullptr;
    return rc;
}

void pv_releaseLines(PvLines* lines)
{
    if (lines == nullptr)
        return;
    free(lines->lines);
    for (PvLineBlock* block = lines->blocks; block != nullptr;) {
        PvLineBlock* next = block->next;
        free(block);
        block = next;
    }
    *lines = PvLines {};
}
