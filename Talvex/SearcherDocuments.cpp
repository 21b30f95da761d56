// The result documents: the "devicelist" document of a search or look-up, and the one-"device"
// document handed to the per-device callback. Both are UTF-16 texts in new global blocks.

#include <cstdio>
#include <string>

#include "Platform/DebugOutput.h"
#include "Platform/GlobalMemory.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "Talvex/GlobalBlocks.h"

using Platform::XmlDocument;
using Platform::XmlNode;

namespace {

// Creates the document; when that fails, initialises COM on the calling thread (whose apartment
// may have been left just before) and tries once more. Null when both attempts fail.
std::unique_ptr<XmlDocument> CreateDocument(const char16_t* writer)
{
    std::unique_ptr<XmlDocument> document;
    Platform::HResult result = Platform::CreateXmlDocument(document);
    if (result < 0 || !document) {
        // Its result is not looked at, since the second attempt shows whether it helped.
        Platform::ComInitialize(Platform::ComApartmentMode::SingleThreaded);
        // Drops anything the first attempt may have left before the pointer is filled again.
        document.reset();
        result = Platform::CreateXmlDocument(document);
    }
    if (result < 0 || !document) {
        char code[16];
        // The code is shown as eight hexadecimal digits, so -1 appears as 0xFFFFFFFF. These ten
        // characters and the terminator fit the buffer.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
        std::u16string line = writer;
        line += u": no XML document could be created (";
        line.append(code, code + std::char_traits<char>::length(code));
        line += u")";
        Platform::DebugOutput(line);
        return nullptr;
    }
    document->setAsync(false);
    return document;
}

void AppendDeclaration(XmlDocument& document)
{
    XmlNode declaration;
    try {
        declaration = document.createProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-16\"");
    } catch (const Platform::ComError&) {
        return; // the document goes out without its declaration
    }
    document.appendChild(document.documentNode(), declaration);
}

std::u16string Decimal(int value)
{
    // The digits and the minus sign are ASCII, so widening them one by one gives the same text in
    // UTF-16.
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

const char16_t* Flag(bool value) { return value ? u"TRUE" : u"FALSE"; }

} // namespace

void CPellora2_SearcherDlg::AppendTextElement(XmlDocument& document, const XmlNode* grandparent, XmlNode parent,
                                              std::u16string_view name, std::u16string_view text)
{
    const XmlNode element = document.createElement(name);
    document.appendChild(element, document.createTextNode(text));
    document.appendChild(parent, element);
    // This runs for every child. A DOM append moves a node that is already in the tree instead of
    // copying it, so the parent still appears once.
    if (grandparent != nullptr) {
        document.appendChild(*grandparent, parent);
    }
}

void CPellora2_SearcherDlg::AppendDeviceChildren(XmlDocument& document, const XmlNode* grandparent, XmlNode device,
                                                 const DeviceListEntry& row)
{
    // Kept in a local because the table below holds a pointer to it, which must stay valid until
    // the loop ends.
    const std::u16string mode = Decimal(row.mode);
    // The order of this table is the order of the elements in the document. It points into row
    // rather than copying the texts.
    const std::pair<const char16_t*, const std::u16string*> texts[] = {
        {u"devicename", &row.devicename},
        {u"modelname", &row.modelname},
        {u"location", &row.location},
        {u"ipaddress", &row.ipaddress},
        {u"status", &row.status},
        {u"macaddress", &row.macaddress},
        {u"deviceid", &row.deviceid},
        {u"ext", &row.ext},
        {u"ipv6address", &row.ipv6address},
        {u"systemdescription", &row.systemdescription},
        {u"serialnumber", &row.serialnumber},
        {u"iotype", &row.iotype},
        {u"devicepath", &row.devicepath},
        {u"port", &row.port},
        {u"drivername", &row.drivername},
        {u"printername", &row.printername},
        {u"listedprintername", &row.listedprintername},
        {u"mode", &mode},
        {u"iodetail", &row.iodetail},
        {u"vid", &row.vid},
        {u"pid", &row.pid},
        {u"vendor", &row.vendor},
        {u"productname", &row.productname},
        {u"scannerport", &row.scannerport},
    };
    for (const auto& [name, text] : texts) {
        AppendTextElement(document, grandparent, device, name, *text);
    }
    AppendTextElement(document, grandparent, device, u"isScan", Flag(row.isScan));
    AppendTextElement(document, grandparent, device, u"isFax", Flag(row.isFax));
    AppendTextElement(document, grandparent, device, u"systemdevicename", row.systemdevicename);
    // The host name has no field of its own in this output; it repeats devicename.
    AppendTextElement(document, grandparent, device, u"hostname", row.devicename);
    AppendTextElement(document, grandparent, device, u"firmwareversion", row.firmwareversion);
}

bool CPellora2_SearcherDlg::WriteDeviceListXml(const std::list<DeviceListEntry>& rows)
{
    if (outDocument == nullptr) {
        return false;
    }
    const std::unique_ptr<XmlDocument> document = CreateDocument(u"CPellora2_SearcherDlg::WriteDeviceListXml");
    if (!document) {
        return false;
    }
    // Appended before the root element because an XML declaration has to come first.
    AppendDeclaration(*document);
    const XmlNode list = document->createElement(u"devicelist");
    document->setAttribute(list, u"version", u"1.0.2");
    // Without rows the caller still gets a document, holding an empty "devicelist".
    for (const DeviceListEntry& row : rows) {
        // The first child attaches the "device" element as the last child of the list.
        AppendDeviceChildren(*document, &list, document->createElement(u"device"), row);
    }
    // The list joins the document only now, when it is complete, and must do so before xml() is
    // read.
    document->appendChild(document->documentNode(), list);

    // The new block is made before the old one is freed, so when this fails the caller keeps the
    // previous document.
    void* block = NewTextBlock(document->xml());
    if (block == nullptr) {
        return false;
    }
    if (*outDocument != nullptr) {
        // A block the library did not make (or freed before) is not ours to free: it stays.
        Platform::GlobalMemory().free(*outDocument);
    }
    *outDocument = static_cast<char16_t*>(block);
    return true;
}

// Unlike WriteDeviceListXml, this does not free what *variable held, so the variable need not be
// set beforehand, and a block already in it remains the caller's concern. On success the new block
// belongs to the caller; on a false return *variable is unchanged.
bool CPellora2_SearcherDlg::WriteDeviceXml(const DeviceListEntry& row, void** variable)
{
    if (variable == nullptr) {
        return false;
    }
    const std::unique_ptr<XmlDocument> document = CreateDocument(u"CPellora2_SearcherDlg::WriteDeviceXml");
    if (!document) {
        return false;
    }
    AppendDeclaration(*document);
    const XmlNode device = document->createElement(u"device");
    // With a null grandparent the children are added to a detached element, which the next step
    // makes the root.
    AppendDeviceChildren(*document, nullptr, device, row);
    document->appendChild(document->documentNode(), device);

    void* block = NewTextBlock(document->xml());
    if (block == nullptr) {
        return false;
    }
    *variable = block;
    return true;
}
