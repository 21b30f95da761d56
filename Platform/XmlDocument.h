#pragma once
// The DOM documents that the library builds its XML texts with. A document is made through the
// process-wide XML service, which refuses (CO_E_NotInitialized) while the calling thread has no
// COM apartment (Platform/ComApartment.h), as the host's COM document class does. Nodes are
// made free-standing by the document and placed with appendChild. Every failing operation
// raises ComError, as the DOM's wrapper classes do.
//
// Texts are UTF-16. A character that XML 1.0 cannot hold (a control other than tab, LF and CR,
// U+FFFE, U+FFFF, an unpaired surrogate) becomes U+FFFD when it enters a document, so that no
// document is malformed. The serialised text (xml()) has no whitespace of its own between
// nodes and writes an empty element with a start and an end tag.

#include <memory>
#include <string>
#include <string_view>

#include "Platform/ComApartment.h"
#include "Platform/Service.h"

namespace pugi {
struct xml_node_struct;
}

namespace Platform {

// A node of one document (empty when default-made). It stays valid as long as its document.
class XmlNode {
public:
    XmlNode() = default;
    explicit operator bool() const noexcept { return node_ != nullptr; }
    bool operator==(const XmlNode&) const = default;

private:
    friend class XmlDocument;
    explicit XmlNode(pugi::xml_node_struct* node) noexcept : node_(node) {}
    pugi::xml_node_struct* node_ = nullptr;
};

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Whether a load returns before the document is complete; recorded only, every load of
    // this layer completes before it returns.
    void setAsync(bool async) noexcept { async_ = async; }
    bool async() const noexcept { return async_; }

    // The document itself, parent of the declaration and of the root element.
    XmlNode documentNode() const noexcept;

    // Free-standing nodes of this document. A name that is not an XML name fails (E_Fail), as
    // does processing-instruction data holding "?>".
    XmlNode createElement(std::u16string_view name);
    XmlNode createTextNode(std::u16string_view text);
    XmlNode createProcessingInstruction(std::u16string_view target, std::u16string_view data);

    // Appends child as the last child of parent, taking it from where it was; a child that
    // already is parent's last child stays. Fails (E_Fail) for an empty node, a node of another
    // document, a parent inside child, text under the document, or a second root element.
    void appendChild(XmlNode parent, XmlNode child);

    // Sets an attribute of an element (E_Fail for any other node or a name that is not an XML
    // name).
    void setAttribute(XmlNode element, std::u16string_view name, std::u16string_view value);

    // The last child of a node; empty when it has none.
    XmlNode lastChild(XmlNode parent) const;

    // The whole document as UTF-16 text, without byte-order mark and whitespace between nodes.
    std::u16string xml() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool async_ = true;
};

// Makes a new empty document in *document for the calling thread: S_Ok, or the COM result that
// refused it (CO_E_NotInitialized while the thread's apartment count is 0, E_OutOfMemory).
HResult CreateXmlDocument(std::unique_ptr<XmlDocument>& document) noexcept;

// The maker of documents as a replaceable service (Platform/Service.h).
class XmlDocumentService {
public:
    virtual ~XmlDocumentService() = default;
    virtual HResult createDocument(std::unique_ptr<XmlDocument>& document) = 0;
};

} // namespace Platform
