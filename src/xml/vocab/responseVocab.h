// The response vocabulary: per record of the agent's answer, its element
// and one row per attribute, X(format, attribute, field), written once for
// the marshallers (writer/) and the response reader (reader/), which
// expand the same lists. A row's order is the order the attributes are
// written in.
//
// Formats (the writer's text, the reader's reading):
//   XmlvText  the text under the text rule, escaped / copied, cut to the field
//   XmlvDec   decimal digits of a 32- or 64-bit field (by the field's type)
//   XmlvHex   16 lower-case hexadecimal digits of a 64-bit field
//   XmlvBool  "true" for a field of 1, else "false" / 1 for "true", else 0
// The six link error counters of PORT.ASSET are FCA_PORT_LINK_COUNTERS
// (assets.h): decimal, left out while FCA_COUNTER_UNAVAILABLE.
//
// Invariants: a field named here exists in the record the list is expanded
// on (assets.h; AgentStatus and AgentResponse for QUILL), so a renamed field
// does not compile on either side; attribute names are the protocol's
// (docs/quill-response.rng) and must not change.
#ifndef QUILL_XML_RESPONSEVOCAB_H
#define QUILL_XML_RESPONSEVOCAB_H

struct XmlvText { };
struct XmlvDec { };
struct XmlvHex { };
struct XmlvBool { };

// The response's elements, X(tag, element).
#define XMLV_RESPONSE_ELEMENTS(X)                                                                            \
    X(RESPONSE, "QUILL.RESPONSE")                                                                            \
    X(QUILL, "QUILL")                                                                                        \
    X(HOST, "HOST.ASSET")                                                                                    \
    X(ADAPTER, "ADAPTER.ASSET")                                                                              \
    X(PORT, "PORT.ASSET")                                                                                    \
    X(FCP_TARGET, "FCPTARGET.ASSET")                                                                         \
    X(IE, "IE.ASSET")                                                                                        \
    X(MGMT_ADDRESS, "MGMT.ADDRESS")                                                                          \
    X(CONNECTIVITY, "ADAPTER.CONNECTIVITY")                                                                  \
    X(VISIBLE_TARGET, "FCPTARGET")                                                                           \
    X(TOPOLOGY_RESPONSE, "IE.TOPOLOGY.RESPONSE")                                                             \
    X(TOPOLOGY, "IE.TOPOLOGY")                                                                               \
    X(IE_PORT, "IE.PORT")                                                                                    \
    X(ATTACHED_PORT, "ATTACHED.PORT")                                                                        \
    X(LUN_INFO, "FCPTARGET.LUNINFO")                                                                         \
    X(LUN, "LUN.ASSET")                                                                                      \
    X(MAPPING, "TARGET.MAPPING.RESPONSE")                                                                    \
    X(MAPPING_ENTRY, "FCPSCSIENTRY")                                                                         \
    X(FCP_ID, "FCPID")                                                                                       \
    X(SCSI_ID, "SCSIID")                                                                                     \
    X(INQUIRY_RESPONSE, "INQUIRY.RESPONSE")                                                                  \
    X(LUN_SPECIFIER, "LUN.SPECIFIER")                                                                        \
    X(INQUIRY_SPECIFIER, "INQUIRY.SPECIFIER")                                                                \
    X(INQUIRY_PAGE, "INQUIRY.PAGE")

#define XMLV_ELEMENT_NAME(tag, element) inline constexpr char XMLV_EL_##tag[] = element;
XMLV_RESPONSE_ELEMENTS(XMLV_ELEMENT_NAME)
#undef XMLV_ELEMENT_NAME

// QUILL (AgentStatus, AgentResponse).
#define XMLV_AGENT_ATTRS(X)                                                                                  \
    X(XmlvText, "InterfaceVersion", interfaceVersion)                                                        \
    X(XmlvText, "ImplVersion", implVersion)                                                                  \
    X(XmlvText, "Status", status)

// HOST.ASSET (HostAsset).
#define XMLV_HOST_ATTRS(X)                                                                                   \
    X(XmlvText, "OsName", osName)                                                                            \
    X(XmlvText, "HostName", hostName)                                                                        \
    X(XmlvText, "OsReleaseVersion", osReleaseVersion)                                                        \
    X(XmlvText, "OsVersion", osVersion)                                                                      \
    X(XmlvText, "MachineType", machineType)                                                                  \
    X(XmlvText, "UniqueIdentifier", uniqueIdentifier)

// ADAPTER.ASSET (AdapterAsset; the firmware version is not written).
#define XMLV_ADAPTER_ATTRS(X)                                                                                \
    X(XmlvText, "NodeWWN", nodeWWN)                                                                          \
    X(XmlvText, "Manufacturer", manufacturer)                                                                \
    X(XmlvText, "SerialNumber", serialNumber)                                                                \
    X(XmlvText, "Model", model)                                                                              \
    X(XmlvText, "ModelDescription", modelDescription)                                                        \
    X(XmlvText, "HardwareVersion", hardwareVersion)                                                          \
    X(XmlvText, "DriverVersion", driverVersion)                                                              \
    X(XmlvText, "OptionROMVersion", optionROMVersion)                                                        \
    X(XmlvDec, "VendorSpecificID", vendorSpecificID)                                                         \
    X(XmlvDec, "NumberOfPorts", numberOfPorts)                                                               \
    X(XmlvText, "DriverName", driverName)

// PORT.ASSET and FCPTARGET.ASSET share these (PortAttributes); PORT.ASSET
// adds the link counters.
#define XMLV_PORT_ATTRS(X)                                                                                   \
    X(XmlvText, "PortWWN", portWWN)                                                                          \
    X(XmlvText, "NodeWWN", nodeWWN)                                                                          \
    X(XmlvDec, "PortFcID", portFcID)                                                                         \
    X(XmlvDec, "PortType", portType)                                                                         \
    X(XmlvDec, "PortState", portState)                                                                       \
    X(XmlvText, "OSDeviceName", osDeviceName)                                                                \
    X(XmlvDec, "PortSupportedSpeed", portSupportedSpeed)                                                     \
    X(XmlvDec, "PortSpeed", portSpeed)                                                                       \
    X(XmlvDec, "PortMaxFrameSize", portMaxFrameSize)                                                         \
    X(XmlvText, "FabricName", fabricName)

// FCPTARGET.ASSET's INQUIRY group (FCPTargetAsset): all of it or none, by
// inquiryValid; the first attribute tells the reader.
#define XMLV_TARGET_INQUIRY_ATTRS(X)                                                                         \
    X(XmlvDec, "DeviceType", deviceType)                                                                     \
    X(XmlvText, "VendorId", vendorId)                                                                        \
    X(XmlvText, "ProductId", productId)                                                                      \
    X(XmlvText, "ProductRevision", productRevision)                                                          \
    X(XmlvText, "IpAddress", ipAddress)                                                                      \
    X(XmlvText, "SystemId", systemId)

// IE.ASSET (IEAsset); its MGMT.ADDRESS children carry one text each.
#define XMLV_IE_ATTRS(X)                                                                                     \
    X(XmlvText, "WWN", wwn)                                                                                  \
    X(XmlvDec, "Type", type)                                                                                 \
    X(XmlvDec, "DomainId", domainId)                                                                         \
    X(XmlvDec, "MgmtId", mgmtId)                                                                             \
    X(XmlvText, "FabricName", fabricName)                                                                    \
    X(XmlvText, "LogicalName", logicalName)                                                                  \
    X(XmlvText, "VendorName", vendorName)                                                                    \
    X(XmlvText, "ModelName", modelName)                                                                      \
    X(XmlvText, "ReleaseCode", releaseCode)                                                                  \
    X(XmlvText, "VendorSpecificInfo", vendorSpecificInfo)
inline constexpr char XMLV_ATTR_MGMT_ADDRESS[] = "Address";

// ADAPTER.CONNECTIVITY (AdapterConnectivity); its FCPTARGET children
// carry one WWN text each.
#define XMLV_CONNECTIVITY_ATTRS(X)                                                                           \
    X(XmlvText, "AdapterPWWN", adapterPWWN)                                                                  \
    X(XmlvText, "FabricName", fabricName)
inline constexpr char XMLV_ATTR_VISIBLE_TARGET[] = "PortWWN";

// IE.TOPOLOGY (IETopology), on its start tag's line.
#define XMLV_TOPOLOGY_ATTRS(X) X(XmlvText, "WWN", wwn)

// IE.PORT (IEPortAsset).
#define XMLV_IE_PORT_ATTRS(X)                                                                                \
    X(XmlvText, "WWN", wwn)                                                                                  \
    X(XmlvDec, "ModuleType", moduleType)                                                                     \
    X(XmlvDec, "TxType", txType)                                                                             \
    X(XmlvDec, "Type", type)                                                                                 \
    X(XmlvDec, "PhysicalPortNumber", physicalPortNumber)                                                     \
    X(XmlvDec, "State", state)

// ATTACHED.PORT (IEAttachedPortAsset).
#define XMLV_ATTACHED_PORT_ATTRS(X)                                                                          \
    X(XmlvText, "WWN", wwn)                                                                                  \
    X(XmlvDec, "Type", type)                                                                                 \
    X(XmlvDec, "Flags", flags)

// FCPTARGET.LUNINFO (TargetLunInfo), on its start tag's line.
#define XMLV_LUN_INFO_ATTRS(X) X(XmlvText, "TargetPWWN", targetPWWN)

// LUN.ASSET (LunAsset): the LUN always, the LUID by luidValid, the
// capacity by capacityValid (NumBlocks is the last block's address).
#define XMLV_LUN_ATTRS(X) X(XmlvHex, "FcpLunId", fcpLunId)
#define XMLV_LUN_LUID_ATTRS(X) X(XmlvText, "LUID", luid)
#define XMLV_LUN_CAPACITY_ATTRS(X)                                                                           \
    X(XmlvDec, "NumBlocks", numBlocks)                                                                       \
    X(XmlvDec, "BlockSize", blockSize)

// TARGET.MAPPING.RESPONSE (TargetMapping).
#define XMLV_MAPPING_ATTRS(X)                                                                                \
    X(XmlvText, "PortWWN", adapterPortWWN)                                                                   \
    X(XmlvBool, "PortIsSpecific", portIsSpecific)

// FCPSCSIENTRY's two children, both on the entry (TargetMappingEntry).
#define XMLV_FCP_ID_ATTRS(X)                                                                                 \
    X(XmlvDec, "FcId", fcId)                                                                                 \
    X(XmlvText, "NodeWWN", nodeWWN)                                                                          \
    X(XmlvText, "PortWWN", portWWN)                                                                          \
    X(XmlvHex, "FcpLun", fcpLun)
#define XMLV_SCSI_ID_ATTRS(X)                                                                                \
    X(XmlvText, "OSDeviceName", osDeviceName)                                                                \
    X(XmlvDec, "ScsiBusNumber", scsiBusNumber)                                                               \
    X(XmlvDec, "ScsiTargetNumber", scsiTargetNumber)                                                         \
    X(XmlvDec, "ScsiOSLun", scsiOSLun)

// The inquiry query's answer (written only): LUN.SPECIFIER (LunSpecifier),
// INQUIRY.SPECIFIER (InquirySpecifier) and its INQUIRY.PAGE, whose one
// attribute is the page as hexadecimal text.
#define XMLV_LUN_SPECIFIER_ATTRS(X)                                                                          \
    X(XmlvText, "AdapterPWWN", adapterPWWN)                                                                  \
    X(XmlvText, "TargetPWWN", targetPWWN)                                                                    \
    X(XmlvHex, "FcpLunId", fcpLunId)
#define XMLV_INQUIRY_SPECIFIER_ATTRS(X)                                                                      \
    X(XmlvBool, "Evpd", evpd)                                                                                \
    X(XmlvDec, "PageCode", pageCode)                                                                         \
    X(XmlvDec, "Length", length)
inline constexpr char XMLV_ATTR_INQUIRY_PAGE[] = "Page";

#endif
