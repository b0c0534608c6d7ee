// The exposition writer and the metric vocabulary.
#include "expo_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outputStream.h"
#include "sbuf.h"
#include "text.h"

const MxMetric metrics_catalog[METRICS_COUNT] = {
#define METRICS_ROW(id, name, type, help) {name, type, help},
    METRICS_CATALOG(METRICS_ROW)
#undef METRICS_ROW
};

namespace {

constexpr size_t kFlushAt = 64 * 1024;

// Appends to the writer's buffer; memory short: failed, dropped.
void put(MxWriter* w, const char* text, size_t n)
{
    if (!metrics_putText(&w->buf, text, n))
        w->failed = 1;
}

void put(MxWriter* w, std::string_view text)
{
    put(w, text.data(), text.size());
}

bool putText(MxText* t, std::string_view text)
{
    return metrics_putText(t, text.data(), text.size());
}

// True when a label value is written as it is: printable ASCII with no
// backslash or double quote (WWNs, LUIDs, numbers, most names).
bool plainValue(std::string_view text)
{
    for (char c : text)
        if (c < 0x20 || c >= 0x7F || c == '\\' || c == '"')
            return false;
    return true;
}

// The escaped form of a clean text through `append(const char*, size_t)`
// (false when memory is short).
template <typename Append>
bool escapeInto(std::string_view clean, Append append)
{
    size_t start = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        if (c != '\\' && c != '"' && c != '\n')
            continue;
        const char* escape = c == '\\' ? "\\\\" : c == '"' ? "\\\"" : "\\n";
        if (!append(clean.data() + start, i - start) || !append(escape, 2))
            return false;
        start = i + 1;
    }
    return append(clean.data() + start, clean.size() - start);
}

// The text rule, then the escapes.
template <typename Append>
bool labelValueInto(std::string_view text, Append append)
{
    // Most values (WWNs, LUIDs, numbers) are printable ASCII with nothing
    // to escape: one pass, one copy.
    if (plainValue(text))
        return append(text.data(), text.size());
    if (textIsClean(text))
        return escapeInto(text, append);
    Sbuf* clean = sbufCreate(static_cast<unsigned>(text.size() * 2 + 1));
    if (clean == nullptr || textClean(text, clean) != 0) {
        sbufDestroy(clean);
        return false;
    }
    bool ok =
        escapeInto(std::string_view(sbufGetString(clean), static_cast<size_t>(sbufGetSize(clean))), append);
    sbufDestroy(clean);
    return ok;
}

auto sbufAppender(Sbuf* out)
{
    return [out](const char* text, size_t n) {
        return n == 0 || sbufAppendN(out, text, static_cast<unsigned>(n)) != nullptr;
    };
}

// The decimal digits of a number into text (at least 40 bytes); returns
// their count.
size_t wideDigits(unsigned __int128 value, char* text)
{
    char digits[40];
    size_t n = 0;
    if (value <= UINT64_MAX) { // 64-bit division: most values are small
        uint64_t v = static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
            v /= 10;
        } while (v != 0);
        for (size_t i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        return n;
    }
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    return n;
}

// name="value" of each label, after "{" (first) or ",", no closing brace.
bool grow(MxText* t, size_t n);

bool renderLabels(MxText* out, const MxLabel* labels, size_t count, bool first)
{
    auto append = [out](const char* text, size_t n) { return metrics_putText(out, text, n); };
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = labels[i].name, value = labels[i].value;
        if (plainValue(value)) {
            // ,name="value" in one copy
            const size_t n = name.size() + value.size() + 4;
            if (!grow(out, n))
                return false;
            char* at = out->data + out->len;
            *at++ = i == 0 && first ? '{' : ',';
            memcpy(at, name.data(), name.size());
            at += name.size();
            *at++ = '=';
            *at++ = '"';
            memcpy(at, value.data(), value.size());
            at[value.size()] = '"';
            out->len += n;
            continue;
        }
        if (!putText(out, i == 0 && first ? "{" : ",") || !putText(out, name) || !putText(out, "=\"") ||
            !labelValueInto(value, append) || !putText(out, "\""))
            return false;
    }
    return true;
}

// Makes room for n more bytes (and a spare one) past t->len.
bool grow(MxText* t, size_t n)
{
    if (t->len + n + 1 <= t->cap)
        return true;
    size_t want = t->cap == 0 ? 64 * 1024 + 4096 : t->cap;
    while (want < t->len + n + 1)
        want *= 2;
    char* grown = static_cast<char*>(realloc(t->data, want));
    if (grown == nullptr)
        return false;
    t->data = grown;
    t->cap = want;
    return true;
}

// Where n bytes go at the end of the writer's buffer (the caller adds n
// to its length), or null with failed set when memory is short.
char* room(MxWriter* w, size_t n)
{
    if (!grow(&w->buf, n)) {
        w->failed = 1;
        return nullptr;
    }
    return w->buf.data + w->buf.len;
}

void drain(MxWriter* w)
{
    if (w->buf.len == 0)
        return;
    outputStreamWrite(w->os, w->buf.data, w->buf.len);
    w->bytes += w->buf.len;
    w->buf.len = 0;
}

// The family's lines before its first sample, then the sample's name.
void begin(MxWriter* w, int id)
{
    const MxMetric& m = metrics_catalog[id];
    if (w->family != id) {
        put(w, "# HELP ");
        put(w, m.name);
        put(w, " ");
        put(w, m.help);
        put(w, "\n# TYPE ");
        put(w, m.name);
        put(w, m.type == METRICS_COUNTER ? " counter\n" : " gauge\n");
        w->family = id;
    }
    put(w, m.name);
}

// The sample's name and labels, up to the space before the value.
void head(MxWriter* w, int id, const MxLabel* labels, size_t count)
{
    begin(w, id);
    if (!metrics_renderLabels(&w->buf, labels, count))
        w->failed = 1;
    put(w, " ");
}

void tail(MxWriter* w)
{
    put(w, "\n");
    w->samples++;
    if (w->buf.len >= kFlushAt)
        drain(w);
}

void value(MxWriter* w, unsigned __int128 v)
{
    char text[40];
    put(w, text, wideDigits(v, text));
}

} // namespace

MxWriter* metrics_createWriter(OutputStream* os)
{
    MxWriter* w = static_cast<MxWriter*>(calloc(1, sizeof(MxWriter)));
    if (w == nullptr)
        return nullptr;
    w->os = os;
    w->family = -1;
    if (!metrics_putText(&w->buf, "", 0)) { // the first 68 KiB
        free(w);
        return nullptr;
    }
    return w;
}

void metrics_finishWriter(MxWriter* w)
{
    if (w == nullptr)
        return;
    drain(w);
    outputStreamFlush(w->os);
}

void metrics_destroyWriter(MxWriter* w)
{
    if (w == nullptr)
        return;
    metrics_finishWriter(w);
    metrics_freeText(&w->buf);
    free(w);
}

void metrics_sample(MxWriter* w, int id, const MxLabel* labels, size_t count, uint64_t value)
{
    metrics_sampleWide(w, id, labels, count, value);
}

void metrics_sampleWide(MxWriter* w, int id, const MxLabel* labels, size_t count, unsigned __int128 v)
{
    head(w, id, labels, count);
    value(w, v);
    tail(w);
}

void metrics_sampleRendered(MxWriter* w, int id, std::string_view rendered, const MxLabel* more, size_t count,
                            uint64_t v)
{
    begin(w, id);
    if (count == 0) {
        put(w, rendered);
    } else {
        // The rendered labels open, then the others.
        put(w, rendered.substr(0, rendered.size() - 1));
        if (!renderLabels(&w->buf, more, count, false))
            w->failed = 1;
        put(w, "}");
    }
    // " value\n" in one copy: these lines come by the hundred thousand.
    char digits[40];
    const size_t n = wideDigits(v, digits);
    char* at = room(w, n + 2);
    if (at == nullptr)
        return;
    at[0] = ' ';
    memcpy(at + 1, digits, n);
    at[n + 1] = '\n';
    w->buf.len += n + 2;
    w->samples++;
    if (w->buf.len >= kFlushAt)
        drain(w);
}

bool metrics_renderLabels(MxText* out, const MxLabel* labels, size_t count)
{
    return renderLabels(out, labels, count, true) && (count == 0 || putText(out, "}"));
}

bool metrics_putText(MxText* t, const char* bytes, size_t n)
{
    if (!grow(t, n))
        return false;
    if (n > 0)
        memcpy(t->data + t->len, bytes, n);
    t->len += n;
    return true;
}

bool metrics_reserveText(MxText* t, size_t n)
{
    return grow(t, n);
}

void metrics_freeText(MxText* t)
{
    free(t->data);
    *t = MxText {};
}

void metrics_sampleFloat(MxWriter* w, int id, const MxLabel* labels, size_t count, double value)
{
    head(w, id, labels, count);
    char text[40];
    int n = snprintf(text, sizeof text, "%.9g", value);
    put(w, text, n > 0 ? static_cast<size_t>(n) : 0);
    tail(w);
}

int metrics_appendWide(Sbuf* out, unsigned __int128 value)
{
    char text[40];
    size_t n = wideDigits(value, text);
    return sbufAppendN(out, text, static_cast<unsigned>(n)) == nullptr ? -1 : 0;
}

int metrics_appendEscaped(Sbuf* out, std::string_view clean)
{
    return escapeInto(clean, sbufAppender(out)) ? 0 : -1;
}

int metrics_appendLabelValue(Sbuf* out, std::string_view text)
{
    return labelValueInto(text, sbufAppender(out)) ? 0 : -1;
}
