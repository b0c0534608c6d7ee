// Text report of adapters and adapter ports.
#include "hbaQueryOutput.h"

#include "quillt_internal.h"
#include "quillt_report.h"
#include "lines_tables.h"

namespace {

// Prints adapters and, beneath each, its ports as labelled text. The adapter printer writes its
// own fields and then hands its port vector on; the port printer writes the attribute lines
// followed by the link counters. The counter lines come from a macro list that expands into calls
// of one helper, which writes nothing for a counter holding the unavailable marker.
void printCounter(FILE* out, const char* label, uint64_t value)
{
    if (value == FCA_COUNTER_UNAVAILABLE)
        return;
    // The 22-column field plus one space starts the value in column 24, level with the fixed
    // labels of the other lines. A longer label is not cut but pushes its value to the right. The
    // cast matches %llu, as uint64_t may be a plain unsigned long.
    fprintf(out, "%-22s %llu\n", label, static_cast<unsigned long long>(value));
}

} // namespace

void quillt_printAdapterAssets(FILE* out, PtrVector* adapters)
{
    quillt_printEach(out, adapters, quillt_printAdapterAsset);
}

void quillt_printAdapterAsset(FILE* out, AdapterAsset* a)
{
    if (out == nullptr || a == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "Fibre Channel Host Bus Adapter:\n\n");
    fprintf(out, "Adapter NodeWWN:       %s\n", a->nodeWWN);
    fprintf(out, "Manufacturer:          %s\n", a->manufacturer);
    fprintf(out, "SerialNumber:          %s\n", a->serialNumber);
    fprintf(out, "Model:                 %s\n", a->model);
    fprintf(out, "ModelDescription:      %s\n", a->modelDescription);
    fprintf(out, "HardwareVersion:       %s\n", a->hardwareVersion);
    fprintf(out, "DriverVersion:         %s\n", a->driverVersion);
    fprintf(out, "OptionROMVersion:      %s\n", a->optionROMVersion);
    fprintf(out, "FirmwareVersion:       %s\n", a->firmwareVersion);
    fprintf(out, "VendorSpecificId:      %u\n", a->vendorSpecificID);
    fprintf(out, "NumberOfPorts:         %u\n", a->numberOfPorts);
    fprintf(out, "DriverName:            %s\n\n", a->driverName);
    quillt_printPortAssets(out, a->ports);
}

void quillt_printPortAssets(FILE* out, PtrVector* ports)
{
    quillt_printEach(out, ports, quillt_printPortAsset);
}

void quillt_printPortAsset(FILE* out, PortAsset* port)
{
    if (out == nullptr || port == nullptr)
        return;
    fprintf(out, "Adapter Port:\n\n");
    quillt_printPortAttributes(out, &port->attributes);
    // Each label is the counter's name and a colon, padded to 23 columns.
#define QUILLT_PRINT_COUNTER(field, name) printCounter(out, #name ":", port->field);
    // The list supplies a field and a name for each counter. The name is turned into a string and
    // joined to the colon at compile time, so a counter added to the list is printed without a
    // change here.
    FCA_PORT_LINK_COUNTERS(QUILLT_PRINT_COUNTER)
#undef QUILLT_PRINT_COUNTER
    fprintf(out, "\n");
}

void quillt_printPortAttributes(FILE* out, const PortAttributes* p)
{
    if (out == nullptr || p == nullptr)
        return;
    fprintf(out, "Port WWN:              %s\n", p->portWWN);
    fprintf(out, "Node WWN:              %s\n", p->nodeWWN);
    // A Fibre Channel address has 24 bits, hence six hex digits: 66048 prints as "66048
    // (0x010200)".
    fprintf(out, "Port FcId:             %u (0x%06x)\n", p->portFcID, p->portFcID);
    fprintf(out, "Port Type:             %u (%s)\n", p->portType,
            lines_lookupTableU(lines_portTypeTable, p->portType));
    fprintf(out, "Port State:            %u (%s)\n", p->portState,
            lines_lookupTableU(lines_portStateTable, p->portState));
    // Supported speeds are a bit mask that can hold several values at once, so their text is built
    // in this buffer; the current speed below is a single value and comes straight from a table.
    char speeds[LINES_SPEEDS_TEXT_SIZE];
    fprintf(out, "Port Supported Speed:  %u (%s)\n", p->portSupportedSpeed,
            lines_formatSpeeds(p->portSupportedSpeed, speeds));
    fprintf(out, "Port Speed:            %u (%s)\n", p->portSpeed,
            lines_lookupTableU(lines_portSpeedTable, p->portSpeed));
    fprintf(out, "Port Max Frame Size:   %u\n", p->portMaxFrameSize);
    fprintf(out, "FabricName:            %s\n", p->fabricName);
    fprintf(out, "OSDeviceName:          %s\n", p->osDeviceName);
}
