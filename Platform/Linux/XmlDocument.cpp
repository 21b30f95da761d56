/*
 * Builds an XML document in memory and writes it out as UTF-16 text. Callers work with UTF-16 and
 * light node handles; the tree itself is a pugixml document holding UTF-8, so text is converted
 * once on the way in and once in the serialiser. A new node first waits under a hidden holding
 * element, and appendChild moves it to its place. Failures inside the document are thrown as
 * ComError, while CreateXmlDocument turns exceptions into result codes.
 */
#include "Platform/XmlDocument.h"

#include <cstring>
#include <new>

#include <pugixml.hpp>

#include "Platform/Linux/Utf8.h"

namespace Platform {

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-8 form of a text with every character that XML 1.0 cannot hold replaced by U+FFFD.
std::string ToXmlUtf8(std::u16string_view text)
{
    std::string out;
    // Every unit or surrogate pair yields at least one byte per unit, so this is a lower bound
    // that ASCII text meets exactly.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i keeps the low half from being read again as a lone
            // surrogate.
            cp = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            cp = Replacement;
        } else if ((cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF) {
            // This also catches U+0000, which would otherwise cut the text short, since the DOM
            // setters take the result as a null-terminated string.
            cp = Replacement;
        }
        Detail::AppendUtf8(out, cp);
    }
    return out;
}

// The reverse of the pair arithmetic above: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
// give D83D and lower ten bits 0x200 give DE00. Expects a code point that is not itself a
// surrogate.
void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Decodes UTF-8 that this layer wrote; a malformed sequence becomes U+FFFD.
template <class Escape>
void AppendFromUtf8(std::u16string& out, const char* text, Escape escape)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        // The lead byte gives the top bits and the number of bytes to follow; each of those adds
        // six bits. E2 82 AC starts with 2 and extra = 2, then becomes 0x82 and finally 0x20AC. An
        // extra of -1 marks a malformed sequence.
        char32_t cp = Replacement;
        int extra = 0;
        if (*p < 0x80) {
            cp = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            extra = -1;
        }
        ++p;
        for (int k = 0; k < extra; ++k, ++p) {
            // p stays on the offending byte, which is then decoded as the start of the next
            // character. The terminating zero fails this test too, so a sequence cut off at the
            // end does not run past the string.
            if ((*p & 0xC0) != 0x80) {
                cp = Replacement;
                extra = -1;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (extra < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = Replacement;
        }
        // The escape function answers true when it has written the character in its own form;
        // otherwise the character is written as it is.
        if (!escape(out, cp)) {
            AppendUtf16(out, cp);
        }
    }
}

bool EscapeText(std::u16string& out, char32_t cp)
{
    switch (cp) {
    // Left bare, an ampersand would start a reference and a less-than sign a tag. Escaping the
    // greater-than sign also keeps "]]>" out of the text, where XML does not allow it.
    case U'&': out += u"&amp;"; return true;
    case U'<': out += u"&lt;"; return true;
    case U'>': out += u"&gt;"; return true;
    case U'\r': out += u"&#13;"; return true; // a parser would turn a bare CR into LF
    default: return false;
    }
}

// Adds to the text rules what a value between double quotes needs: a"b&c comes out as
// a&quot;b&amp;c. The single quote can stay bare because the serialiser always uses double quotes.
bool EscapeAttribute(std::u16string& out, char32_t cp)
{
    switch (cp) {
    case U'"': out += u"&quot;"; return true;
    case U'\t': out += u"&#9;"; return true; // a parser would normalise bare blanks to spaces
    case U'\n': out += u"&#10;"; return true;
    default: return EscapeText(out, cp);
    }
}

bool NoEscape(std::u16string&, char32_t) { return false; }

bool IsNameStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0xC0;
}

// The loop tests the first character again, which matters for the exclusions: U+00D7 and U+00F7
// pass IsNameStart through its open range from 0xC0 and are refused only here. So "a-1" is a name,
// while "1a" and the empty text are not.
bool IsXmlName(std::u16string_view name)
{
    if (name.empty() || !IsNameStart(name[0])) {
        return false;
    }
    for (char16_t c : name) {
        const bool ok = IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
        if (!ok || c == 0xD7 || c == 0xF7 || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void Fail(HResult result = E_Fail) { throw ComError(result); }

// Writes a node and, by recursion, its subtree, with no line breaks or indentation added. An
// element without children still gets a separate end tag, as in <a></a>. Node types other than
// element, text and processing instruction write nothing.
void Serialise(std::u16string& out, const pugi::xml_node& node)
{
    switch (node.type()) {
    case pugi::node_element:
        out.push_back(u'<');
        AppendFromUtf8(out, node.name(), NoEscape);
        for (const pugi::xml_attribute& attribute : node.attributes()) {
            out.push_back(u' ');
            AppendFromUtf8(out, attribute.name(), NoEscape);
            out += u"=\"";
            AppendFromUtf8(out, attribute.value(), EscapeAttribute);
            out.push_back(u'"');
        }
        out.push_back(u'>');
        for (const pugi::xml_node& child : node.children()) {
            Serialise(out, child);
        }
        out += u"</";
        AppendFromUtf8(out, node.name(), NoEscape);
        out.push_back(u'>');
        break;
    case pugi::node_pcdata:
        AppendFromUtf8(out, node.value(), EscapeText);
        break;
    case pugi::node_pi:
        out += u"<?";
        AppendFromUtf8(out, node.name(), NoEscape);
        // Without data the blank is left out too, giving <?target?>.
        if (*node.value() != 0) {
            out.push_back(u' ');
            AppendFromUtf8(out, node.value(), NoEscape);
        }
        out += u"?>";
        break;
    default:
        break;
    }
}

class HostXmlDocuments final : public XmlDocumentService {
public:
    HResult createDocument(std::unique_ptr<XmlDocument>& document) override
    {
        // Without a COM apartment the call is refused and the caller's pointer stays as it was.
        if (ComApartmentCount() == 0) {
            return CO_E_NotInitialized;
        }
        document = std::make_unique<XmlDocument>();
        return S_Ok;
    }
};

ServiceSlot<XmlDocumentService>& Slot()
{
    return HostServiceSlot<XmlDocumentService, HostXmlDocuments>();
}

} // namespace

// The nodes made but not yet placed wait under a holding element of the document, because the
// DOM library keeps every node inside its document's tree; the serialiser never writes it.
struct XmlDocument::Impl {
    // Must stay declared before holding, whose initialiser appends to it.
    pugi::xml_document document;
    pugi::xml_node holding;

    Impl() : holding(document.append_child(pugi::node_element))
    {
        if (!holding) {
            throw std::bad_alloc();
        }
    }

    pugi::xml_node node(XmlNode handle) const { return pugi::xml_node(handle.node_); }

    // Whether a handle is a node of this document.
    bool owns(const pugi::xml_node& node) const
    {
        // A null handle fails the first test and a node of another document the second. Nodes
        // still under the holding element count as owned, since their root is this document as
        // well.
        return node && node.root() == document;
    }
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

XmlNode XmlDocument::documentNode() const noexcept { return XmlNode(impl_->document.internal_object()); }

// The name is checked before any node is made, so a refused name leaves the tree unchanged. The
// new element stays out of xml() until appendChild places it or an ancestor of it in the document.
XmlNode XmlDocument::createElement(std::u16string_view name)
{
    if (!IsXmlName(name)) {
        Fail();
    }
    pugi::xml_node element = impl_->holding.append_child(pugi::node_element);
    if (!element || !element.set_name(ToXmlUtf8(name).c_str())) {
        Fail(E_OutOfMemory);
    }
    return XmlNode(element.internal_object());
}

XmlNode XmlDocument::createTextNode(std::u16string_view text)
{
    pugi::xml_node node = impl_->holding.append_child(pugi::node_pcdata);
    if (!node || !node.set_value(ToXmlUtf8(text).c_str())) {
        Fail(E_OutOfMemory);
    }
    return XmlNode(node.internal_object());
}

XmlNode XmlDocument::createProcessingInstruction(std::u16string_view target, std::u16string_view data)
{
    // The data is written without escaping, so a "?>" inside it would end the instruction early.
    if (!IsXmlName(target) || data.find(u"?>") != std::u16string_view::npos) {
        Fail();
    }
    pugi::xml_node node = impl_->holding.append_child(pugi::node_pi);
    if (!node || !node.set_name(ToXmlUtf8(target).c_str()) || !node.set_value(ToXmlUtf8(data).c_str())) {
        Fail(E_OutOfMemory);
    }
    return XmlNode(node.internal_object());
}

// Places a new node or moves one already placed, always as the last child. The checks come before
// the move, so a refusal leaves the tree as it was. The holding element is refused in either role,
// and the document node as a child.
void XmlDocument::appendChild(XmlNode parentHandle, XmlNode childHandle)
{
    const pugi::xml_node parent = impl_->node(parentHandle);
    const pugi::xml_node child = impl_->node(childHandle);
    if (!impl_->owns(parent) || !impl_->owns(child) || child == impl_->document || child == impl_->holding ||
        parent == impl_->holding) {
        Fail();
    }
    if (parent.last_child() == child) {
        return;
    }
    if (parent == impl_->document) {
        // Directly under the document, text is refused and only one element may stand, as XML
        // demands. The element being moved is not counted against itself, so the document element
        // can be appended again to go behind a later processing instruction.
        if (child.type() == pugi::node_pcdata) {
            Fail();
        }
        if (child.type() == pugi::node_element) {
            for (const pugi::xml_node& placed : parent.children()) {
                if (placed.type() == pugi::node_element && placed != impl_->holding && placed != child) {
                    Fail();
                }
            }
        }
    }
    // The move refuses a parent that lies inside the child.
    if (!pugi::xml_node(parent).append_move(child)) {
        Fail();
    }
}

void XmlDocument::setAttribute(XmlNode elementHandle, std::u16string_view name, std::u16string_view value)
{
    pugi::xml_node element = impl_->node(elementHandle);
    if (!impl_->owns(element) || element.type() != pugi::node_element || element == impl_->holding ||
        !IsXmlName(name)) {
        Fail();
    }
    const std::string utf8Name = ToXmlUtf8(name);
    // Looked up by the converted name, the form in which names are stored. An existing attribute
    // gets the new value in place: setting id to 1 and then to 2 leaves the single attribute
    // id="2".
    pugi::xml_attribute attribute = element.attribute(utf8Name.c_str());
    if (!attribute) {
        attribute = element.append_attribute(utf8Name.c_str());
    }
    if (!attribute || !attribute.set_value(ToXmlUtf8(value).c_str())) {
        Fail(E_OutOfMemory);
    }
}

XmlNode XmlDocument::lastChild(XmlNode parentHandle) const
{
    const pugi::xml_node parent = impl_->node(parentHandle);
    if (!impl_->owns(parent)) {
        Fail();
    }
    pugi::xml_node last = parent.last_child();
    // The holding element is the document's first child and placed nodes go behind it, so it is
    // last only while nothing has been placed. The answer is then a null handle, as for any parent
    // without children.
    if (last == impl_->holding) {
        last = pugi::xml_node();
    }
    return XmlNode(last.internal_object());
}

// Writes the placed nodes in document order and adds no XML declaration of its own. A caller who
// wants one can append a processing instruction with the target xml, whose data is written as
// given.
std::u16string XmlDocument::xml() const
{
    std::u16string out;
    for (const pugi::xml_node& node : impl_->document.children()) {
        if (node != impl_->holding) {
            Serialise(out, node);
        }
    }
    return out;
}

template <>
XmlDocumentService* InstallService<XmlDocumentService>(XmlDocumentService* replacement) noexcept
{
    return Slot().install(replacement);
}

// Nothing may escape a noexcept function, so a ComError gives its own result and any other
// exception, such as bad_alloc from building the document, becomes E_OutOfMemory.
HResult CreateXmlDocument(std::unique_ptr<XmlDocument>& document) noexcept
{
    try {
        return Slot().get().createDocument(document);
    } catch (const ComError& error) {
        return error.result();
    } catch (...) {
        return E_OutOfMemory;
    }
}

} // namespace Platform
