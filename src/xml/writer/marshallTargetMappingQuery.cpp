// TARGET.MAPPING.RESPONSE and FCPSCSIENTRY writers.
#include "marshallTargetMappingQuery.h"

#include "assets.h"
#include "outputStream.h"
#include "writer_internal.h"

namespace {

// Both entry writers read the same TargetMappingEntry through different lists, so one record is
// split over two elements.
XMLW_ATTR_WRITER(mappingAttrs, TargetMapping, XMLV_MAPPING_ATTRS)
XMLW_ATTR_WRITER(fcpIdAttrs, TargetMappingEntry, XMLV_FCP_ID_ATTRS)
XMLW_ATTR_WRITER(scsiIdAttrs, TargetMappingEntry, XMLV_SCSI_ID_ATTRS)

// These start tags keep a blank before their line end.
void startTagBlank(MarkupLines& out, int level, const char* element)
{
    out.indent(level);
    out.put("<", 1);
    out.put(element);
    // The length counts the blank, CR and LF; change the text and the 3 together.
    out.put(" \r\n", 3);
}

} // namespace

int xmlw_marshallAllTargetMappings(OutputStream* stream, int level, PtrVector* targetMappings)
{
    // Only a null stream or list gives -1 here; a null record's own -1 is dropped and the loop
    // goes on.
    return xmlw_marshallEach(stream, level, targetMappings, xmlw_marshallTargetMapping);
}

int xmlw_marshallTargetMapping(OutputStream* stream, int level, TargetMapping* targetMapping)
{
    if (stream == nullptr || targetMapping == nullptr)
        return -1;
    {
        // The block ends this MarkupLines before the entries build their own on the same stream,
        // so no two overlap.
        MarkupLines out(stream);
        startTagBlank(out, level, XMLV_EL_MAPPING);
        mappingAttrs(out, level + 1, targetMapping);
        out.line(level, ">\r\n");
    }
    const int size = static_cast<int>(vectorSize(targetMapping->mapEntries));
    // Entries get `level` itself because the entry writer adds the step: at level 2, FCPSCSIENTRY
    // lands on 3, its two ids on 4 and their attributes on 5. A null entry is skipped and the
    // result stays 0.
    for (int i = 0; i < size; ++i)
        xmlw_marshallTargetMappingEntry(
            stream, level, static_cast<TargetMappingEntry*>(vectorElementAt(targetMapping->mapEntries, i)));
    MarkupLines(stream).endTag(level, XMLV_EL_MAPPING);
    return 0;
}

int xmlw_marshallTargetMappingEntry(OutputStream* stream, int level, TargetMappingEntry* entry)
{
    if (stream == nullptr || entry == nullptr)
        return -1;
    MarkupLines out(stream);
    out.openTag(level + 1, XMLV_EL_MAPPING_ENTRY);
    startTagBlank(out, level + 2, XMLV_EL_FCP_ID);
    fcpIdAttrs(out, level + 3, entry);
    out.line(level + 2, ">\r\n");
    out.endTag(level + 2, XMLV_EL_FCP_ID);
    startTagBlank(out, level + 2, XMLV_EL_SCSI_ID);
    scsiIdAttrs(out, level + 3, entry);
    out.line(level + 2, ">\r\n");
    out.endTag(level + 2, XMLV_EL_SCSI_ID);
    out.endTag(level + 1, XMLV_EL_MAPPING_ENTRY);
    return 0;
}
