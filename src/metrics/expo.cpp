// The exposition writer and the metric vocabulary.
#include "expo.h"

#include <cstdio>
#include <cstdlib>

#include "outputStream.h"
#include "sbuf.h"
#include "text.h"

const MxMetric mxMetrics[MX_COUNT] = {
    {"quill_build_info", MX_GAUGE, "Version of the agent; always 1."},
    {"quill_host_info", MX_GAUGE, "Host name the agent runs under; always 1."},
    {"quill_scrape_duration_seconds", MX_GAUGE, "Seconds the FC-HBA calls of this scrape took."},
    {"quill_scrape_errors", MX_GAUGE, "FC-HBA calls of this scrape that failed, by call and status."},
    {"quill_fc_adapter_info", MX_GAUGE, "Identity of an FC adapter; always 1."},
    {"quill_fc_port_info", MX_GAUGE, "Identity of an FC adapter port; always 1."},
    {"quill_fc_port_up", MX_GAUGE, "1 when the adapter port is online."},
    {"quill_fc_port_state", MX_GAUGE, "State set of the adapter port: 1 for its state, 0 for the others."},
    {"quill_fc_port_speed_bytes_per_second", MX_GAUGE,
     "Negotiated speed of the adapter port, its nominal Gbit/s over 8 (0: unknown)."},
    {"quill_fc_port_supported_speed_bytes_per_second", MX_GAUGE, "The speeds the adapter port supports."},
    {"quill_fc_port_max_frame_size_bytes", MX_GAUGE, "Largest frame the adapter port takes."},
    {"quill_fc_port_statistics_available", MX_GAUGE, "1 when the library gives any counter of the port."},
    {"quill_fc_port_statistics_reset_timestamp_seconds", MX_GAUGE,
     "When the port's counters were last reset (Unix time)."},
    {"quill_fc_port_transmitted_frames_total", MX_COUNTER, "Frames sent."},
    {"quill_fc_port_received_frames_total", MX_COUNTER, "Frames received."},
    {"quill_fc_port_transmitted_bytes_total", MX_COUNTER, "Bytes sent (transmission words times 4)."},
    {"quill_fc_port_received_bytes_total", MX_COUNTER, "Bytes received (transmission words times 4)."},
    {"quill_fc_port_lip_total", MX_COUNTER, "Loop initialization primitives."},
    {"quill_fc_port_nos_total", MX_COUNTER, "Not operational sequences."},
    {"quill_fc_port_error_frames_total", MX_COUNTER, "Frames received in error."},
    {"quill_fc_port_dumped_frames_total", MX_COUNTER, "Frames dropped."},
    {"quill_fc_port_link_failures_total", MX_COUNTER, "Link failures."},
    {"quill_fc_port_loss_of_sync_total", MX_COUNTER, "Losses of synchronization."},
    {"quill_fc_port_loss_of_signal_total", MX_COUNTER, "Losses of signal."},
    {"quill_fc_port_primitive_sequence_errors_total", MX_COUNTER, "Primitive sequence protocol errors."},
    {"quill_fc_port_invalid_transmission_words_total", MX_COUNTER, "Invalid transmission words."},
    {"quill_fc_port_invalid_crc_total", MX_COUNTER, "Frames with an invalid CRC."},
    {"quill_fc_target_info", MX_GAUGE, "Identity of a port an adapter port discovered; always 1."},
    {"quill_fc_target_up", MX_GAUGE, "1 when the discovered port is online as the adapter port sees it."},
    {"quill_fc_target_mapped_luns", MX_GAUGE, "LUNs of the discovered port the adapter port maps to the OS."},
    {"quill_lun_info", MX_GAUGE, "The OS devices of a LUN; always 1."},
    {"quill_lun_paths", MX_GAUGE, "Paths (adapter port, target port) to the LUN."},
    {"quill_lun_paths_up", MX_GAUGE, "Paths to the LUN whose adapter port and target port are online."},
    {"quill_lun_adapter_ports", MX_GAUGE, "Adapter ports the LUN is reached through."},
    {"quill_lun_fabrics", MX_GAUGE, "Fabrics the LUN is reached through."},
    {"quill_lun_target_ports", MX_GAUGE, "Target ports the LUN is reached through."},
    {"quill_lun_single_point_of_failure", MX_GAUGE,
     "1 when one adapter port, fabric or target port failing leaves the LUN without a working path."},
    {"quill_luns", MX_GAUGE, "LUNs by the verdict of the redundancy rule."},
    {"quill_fc_switch_info", MX_GAUGE, "Identity of a fabric switch; always 1."},
    {"quill_fc_switch_ports", MX_GAUGE, "Ports of a switch by type and state."},
    {"quill_fc_target_inquiry_info", MX_GAUGE, "INQUIRY identity of a target port; always 1."},
    {"quill_lun_capacity_bytes", MX_GAUGE, "Capacity of the LUN."},
};

namespace {

constexpr int kFlushAt = 64 * 1024;

void note(MxWriter* w, Sbuf* result)
{
    if (result == nullptr)
        w->failed = 1;
}

void drain(MxWriter* w)
{
    int n = sbufGetSize(w->buf);
    if (n == 0)
        return;
    osPrintf(w->os, "%.*s", n, sbufGetString(w->buf));
    w->bytes += static_cast<uint64_t>(n);
    sbufClear(w->buf);
}

// The sample's name and labels, up to the space before the value.
void head(MxWriter* w, int id, const MxLabel* labels, size_t count)
{
    if (w->family != id) {
        const MxMetric& m = mxMetrics[id];
        note(w, sbufPrintf(w->buf, "# HELP %s %s\n# TYPE %s %s\n", m.name, m.help, m.name,
                           m.type == MX_COUNTER ? "counter" : "gauge"));
        w->family = id;
    }
    note(w, sbufAppend(w->buf, mxMetrics[id].name));
    if (count > 0) {
        note(w, sbufAppend(w->buf, "{"));
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                note(w, sbufAppend(w->buf, ","));
            note(w, sbufAppend(w->buf, labels[i].name));
            note(w, sbufAppend(w->buf, "=\""));
            if (mxAppendLabelValue(w->buf, labels[i].value) != 0)
                w->failed = 1;
            note(w, sbufAppend(w->buf, "\""));
        }
        note(w, sbufAppend(w->buf, "}"));
    }
    note(w, sbufAppend(w->buf, " "));
}

void tail(MxWriter* w)
{
    note(w, sbufAppend(w->buf, "\n"));
    w->samples++;
    if (sbufGetSize(w->buf) >= kFlushAt)
        drain(w);
}

} // namespace

MxWriter* mxCreate(OutputStream* os)
{
    MxWriter* w = static_cast<MxWriter*>(calloc(1, sizeof(MxWriter)));
    if (w == nullptr)
        return nullptr;
    w->os = os;
    w->family = -1;
    w->buf = sbufCreate(kFlushAt + 4096);
    if (w->buf == nullptr) {
        free(w);
        return nullptr;
    }
    return w;
}

void mxFinish(MxWriter* w)
{
    if (w == nullptr)
        return;
    drain(w);
    osFlush(w->os);
}

void mxDestroy(MxWriter* w)
{
    if (w == nullptr)
        return;
    mxFinish(w);
    sbufDestroy(w->buf);
    free(w);
}

void mxSample(MxWriter* w, int id, const MxLabel* labels, size_t count, uint64_t value)
{
    mxSampleWide(w, id, labels, count, value);
}

void mxSampleWide(MxWriter* w, int id, const MxLabel* labels, size_t count, unsigned __int128 value)
{
    head(w, id, labels, count);
    if (mxAppendWide(w->buf, value) != 0)
        w->failed = 1;
    tail(w);
}

void mxSampleFloat(MxWriter* w, int id, const MxLabel* labels, size_t count, double value)
{
    head(w, id, labels, count);
    note(w, sbufPrintf(w->buf, "%.9g", value));
    tail(w);
}

int mxAppendWide(Sbuf* out, unsigned __int128 value)
{
    char digits[40];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    char text[41];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return sbufAppend(out, text) == nullptr ? -1 : 0;
}

namespace {

int appendPiece(Sbuf* out, const char* text, size_t count)
{
    return count == 0 || sbufAppendN(out, text, static_cast<unsigned>(count)) != nullptr ? 0 : -1;
}

} // namespace

int mxAppendEscaped(Sbuf* out, std::string_view clean)
{
    size_t start = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        const char* escape = clean[i] == '\\' ? "\\\\" : clean[i] == '"' ? "\\\"" : clean[i] == '\n' ? "\\n" : nullptr;
        if (escape == nullptr)
            continue;
        if (appendPiece(out, clean.data() + start, i - start) != 0 || sbufAppend(out, escape) == nullptr)
            return -1;
        start = i + 1;
    }
    return appendPiece(out, clean.data() + start, clean.size() - start);
}

int mxAppendLabelValue(Sbuf* out, std::string_view text)
{
    if (textIsClean(text))
        return mxAppendEscaped(out, text);
    Sbuf* clean = sbufCreate(static_cast<unsigned>(text.size() * 2 + 1));
    if (clean == nullptr || textClean(text, clean) != 0) {
        sbufDestroy(clean);
        return -1;
    }
    int rc = mxAppendEscaped(out, std::string_view(sbufGetString(clean), static_cast<size_t>(sbufGetSize(clean))));
    sbufDestroy(clean);
    return rc;
}
