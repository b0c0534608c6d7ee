// TARGET.MAPPING.RESPONSE and FCPSCSIENTRY writers.
#include "marshallTargetMappingQuery.h"

#include "assets.h"
#include "markup.h"
#include "outputStream.h"

int marshallAllTargetMappings(OutputStream* stream, int level, PtrVector* targetMappings)
{
    if (stream == nullptr || targetMappings == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(targetMappings));
    for (int i = 0; i < size; ++i)
        marshallTargetMapping(stream, level, static_cast<TargetMapping*>(vectorElementAt(targetMappings, i)));
    return 0;
}

int marshallTargetMapping(OutputStream* stream, int level, TargetMapping* targetMapping)
{
    if (stream == nullptr || targetMapping == nullptr)
        return -1;
    printIndented(stream, level, "<TARGET.MAPPING.RESPONSE \r\n");
    printTextAttr(stream, level + 1, "PortWWN", targetMapping->adapterPortWWN);
    printTextAttr(stream, level + 1, "PortIsSpecific", targetMapping->portIsSpecific == 1 ? "true" : "false");
    printIndented(stream, level, ">\r\n");
    const int size = static_cast<int>(vectorSize(targetMapping->mapEntries));
    for (int i = 0; i < size; ++i)
        marshallTargetMappingEntry(
            stream, level, static_cast<TargetMappingEntry*>(vectorElementAt(targetMapping->mapEntries, i)));
    printIndented(stream, level, "</TARGET.MAPPING.RESPONSE>\r\n");
    return 0;
}

int marshallTargetMappingEntry(OutputStream* stream, int level, TargetMappingEntry* entry)
{
    if (stream == nullptr || entry == nullptr)
        return -1;
    printIndented(stream, level + 1, "<FCPSCSIENTRY>\r\n");
    printIndented(stream, level + 2, "<FCPID \r\n");
    printIndented(stream, level + 3, ATTR_FMT_UINT32, "FcId", entry->fcId);
    printTextAttr(stream, level + 3, "NodeWWN", entry->nodeWWN);
    printTextAttr(stream, level + 3, "PortWWN", entry->portWWN);
    printIndented(stream, level + 3, ATTR_FMT_UINT64_x, "FcpLun",
                  static_cast<unsigned long long>(entry->fcpLun));
    printIndented(stream, level + 2, ">\r\n");
    printIndented(stream, level + 2, "</FCPID>\r\n");
    printIndented(stream, level + 2, "<SCSIID \r\n");
    printTextAttr(stream, level + 3, "OSDeviceName", entry->osDeviceName);
    printIndented(stream, level + 3, ATTR_FMT_UINT32, "ScsiBusNumber", entry->scsiBusNumber);
    printIndented(stream, level + 3, ATTR_FMT_UINT32, "ScsiTargetNumber", entry->scsiTargetNumber);
    printIndented(stream, level + 3, ATTR_FMT_UINT32, "ScsiOSLun", entry->scsiOSLun);
    printIndented(stream, level + 2, ">\r\n");
    printIndented(stream, level + 2, "</SCSIID>\r\n");
    printIndented(stream, level + 1, "</FCPSCSIENTRY>\r\n");
    return 0;
}
