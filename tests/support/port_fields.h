// The ten port attributes of a test record in one aggregate, so that a
// fixture port or target is one line:
//   quilltest::setPortAttributes(&t->attributes,
//       {"500a098100000001", "500a098000000001", 0x010200, 5, 2, 12, 8, 2048,
//        "100000051e000001", "/dev/sg3"});
#ifndef QUILL_TEST_PORT_FIELDS_H
#define QUILL_TEST_PORT_FIELDS_H

#include <cstdint>

#include "assets.h"

namespace quilltest {

struct PortFields {
    const char* portWWN;
    const char* nodeWWN;
    uint32_t portFcID;
    uint32_t portType;
    uint32_t portState;
    uint32_t portSupportedSpeed;
    uint32_t portSpeed;
    uint32_t portMaxFrameSize;
    const char* fabricName;
    const char* osDeviceName;
};

inline PortAttributes* setPortAttributes(PortAttributes* p, const PortFields& f)
{
    fcad_copyText(p->portWWN, sizeof p->portWWN, f.portWWN);
    fcad_copyText(p->nodeWWN, sizeof p->nodeWWN, f.nodeWWN);
    p->portFcID = f.portFcID;
    p->portType = f.portType;
    p->portState = f.portState;
    p->portSupportedSpeed = f.portSupportedSpeed;
    p->portSpeed = f.portSpeed;
    p->portMaxFrameSize = f.portMaxFrameSize;
    fcad_copyText(p->fabricName, sizeof p->fabricName, f.fabricName);
    fcad_copyText(p->osDeviceName, sizeof p->osDeviceName, f.osDeviceName);
    return p;
}

}  // namespace quilltest

#endif
