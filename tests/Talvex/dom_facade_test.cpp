// COM apartments per thread, and the DOM facade: documents refused without an apartment, the
// placement rules of appendChild, and the serialised text read back by an independent parser.
#include <gtest/gtest.h>

#include <thread>

#include "Platform/ComApartment.h"
#include "Platform/XmlDocument.h"
#include "tests/Talvex/TalvexTestSupport.h"

namespace {

using namespace Platform;
using talvextest::CodePoints;
using talvextest::MinidomTexts;
using talvextest::Utf8;

// Runs a body on a thread of its own, whose apartment starts uninitialised.
template <class Body>
void OnFreshThread(Body body)
{
    // The join comes before the return, so the body's expectations are recorded while the calling
    // test still runs, and a nested call ends before the outer thread goes on.
    std::thread(body).join();
}

TEST(ComApartment, CountsInitialisationsPerThread)
{
    // The count goes 0, 1, 2, 2 (refused), 1, 0 on one thread, so each step below depends on the
    // calls before it.
    OnFreshThread([] {
        EXPECT_EQ(ComApartmentCount(), 0u);
        EXPECT_EQ(ComApartmentModeOfThread(), ComApartmentMode::None);
        ComUninitialize(); // without a count: nothing
        EXPECT_EQ(ComApartmentCount(), 0u);

        EXPECT_EQ(ComInitialize(ComApartmentMode::SingleThreaded), S_Ok);
        EXPECT_EQ(ComInitialize(ComApartmentMode::SingleThreaded), S_False);
        // A second entry in the same mode counts although it answers S_False, while a refused
        // change of mode does not count. Three calls therefore leave 2, and two ComUninitialize
        // calls bring it back to 0.
        EXPECT_EQ(ComInitialize(ComApartmentMode::MultiThreaded), RPC_E_ChangedMode);
        EXPECT_EQ(ComApartmentCount(), 2u);
        OnFreshThread([] { EXPECT_EQ(ComApartmentCount(), 0u) << "another thread shares the count"; });
        ComUninitialize();
        // One entry is still open, so the mode holds. It goes back to None at zero, and this is
        // what lets the thread enter the other mode afterwards.
        EXPECT_EQ(ComApartmentModeOfThread(), ComApartmentMode::SingleThreaded);
        ComUninitialize();
        EXPECT_EQ(ComApartmentCount(), 0u);
        EXPECT_EQ(ComApartmentModeOfThread(), ComApartmentMode::None);
        EXPECT_EQ(ComInitialize(ComApartmentMode::MultiThreaded), S_Ok);
        ComUninitialize();
    });
}

TEST(XmlDocument, NeedsAnApartmentOnTheCallingThread)
{
    OnFreshThread([] {
        std::unique_ptr<XmlDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), CO_E_NotInitialized);
        EXPECT_EQ(document, nullptr);
        // The multi-threaded mode serves as well as the single-threaded one that the fixture below
        // enters.
        ComInitialize(ComApartmentMode::MultiThreaded);
        EXPECT_EQ(CreateXmlDocument(document), S_Ok);
        EXPECT_NE(document, nullptr);
        // The document is declared outside this step and lives to the end of the body, so its
        // destructor runs after the apartment has been left.
        ComUninitialize();
    });
}

// Googletest builds a new fixture object for each test, so each starts with an empty document. The
// apartment is entered before the document is created and left before the member is destroyed.
class DomFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        ComInitialize(ComApartmentMode::SingleThreaded);
        ASSERT_EQ(CreateXmlDocument(document), S_Ok);
    }
    // Runs even when the assertion in SetUp fails, so the entry made there is given back in that
    // case too.
    void TearDown() override { ComUninitialize(); }

    // The element comes back without a parent, and the test places it itself. A null text gives no
    // child at all, which is how the tests get <empty></empty>.
    XmlNode Element(const char16_t* name, const char16_t* text = nullptr)
    {
        const XmlNode element = document->createElement(name);
        if (text != nullptr) {
            document->appendChild(element, document->createTextNode(text));
        }
        return element;
    }

    std::unique_ptr<XmlDocument> document;
};

TEST_F(DomFacade, SerialisesWithoutWhitespaceAndWithEndTags)
{
    const XmlNode root = Element(u"root");
    // The instruction goes under the document before the root does. The output follows the order
    // of the appends, not that of the creation, since root was created first.
    document->appendChild(document->documentNode(),
                          document->createProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-16\""));
    document->setAttribute(root, u"a", u"1 \"q\" <&> \t\n\r");
    // Setting a name again replaces its value and keeps its place: a="2" still stands before b,
    // and nothing of the first value is left.
    document->setAttribute(root, u"a", u"2");
    document->setAttribute(root, u"b", u"x\"y");
    document->appendChild(root, Element(u"empty"));
    // The carriage return is written as &#13; because a parser reads a literal \r\n as a single
    // \n. The check through the parser below would otherwise lose it.
    document->appendChild(root, Element(u"text", u"a&b<c>d\r\n"));
    document->appendChild(document->documentNode(), root);
    EXPECT_EQ(Utf8(document->xml()), "<?xml version=\"1.0\" encoding=\"UTF-16\"?><root a=\"2\" b=\"x&quot;y\">"
                                     "<empty></empty><text>a&amp;b&lt;c&gt;d&#13;\n</text></root>");
    EXPECT_EQ(MinidomTexts(document->xml(), "text"), CodePoints(u"a&b<c>d\r\n") + "\n");
}

// Attribute values keep their blanks and quotes through a parser.
TEST_F(DomFacade, AttributeValuesParseBack)
{
    const XmlNode root = Element(u"root");
    const XmlNode child = Element(u"child", u"t");
    document->setAttribute(root, u"v", u"1 \"q\" <&> \t\n\r'");
    document->appendChild(root, child);
    document->appendChild(document->documentNode(), root);
    const std::u16string text = document->xml();
    // Tab, line feed and carriage return become character references, since a parser turns literal
    // ones in an attribute into blanks. The apostrophe can stay because the value stands in double
    // quotes.
    EXPECT_EQ(Utf8(text), "<root v=\"1 &quot;q&quot; &lt;&amp;&gt; &#9;&#10;&#13;'\"><child>t</child></root>");
    // rfind with position 0 looks at the start of the text alone, so this fails just when the
    // helper's answer begins with ERROR.
    EXPECT_NE(MinidomTexts(text, "child").rfind("ERROR", 0), 0u) << MinidomTexts(text, "child");
}

TEST_F(DomFacade, AppendChildMovesNodesAndRefusesWhatXmlForbids)
{
    const XmlNode a = Element(u"a");
    const XmlNode b = Element(u"b");
    const XmlNode c = Element(u"c");
    document->appendChild(a, b);
    document->appendChild(a, c);
    document->appendChild(a, b); // moves b behind c
    document->appendChild(a, b); // already the last child: stays
    EXPECT_EQ(document->lastChild(a), b);
    document->appendChild(document->documentNode(), a);
    EXPECT_EQ(Utf8(document->xml()), "<a><c></c><b></b></a>");

    std::unique_ptr<XmlDocument> other;
    ASSERT_EQ(CreateXmlDocument(other), S_Ok);
    // Created by the second document, so its handle is valid there but must be refused by the
    // first one.
    const XmlNode foreign = other->createElement(u"f");
    // At this point b is a child of a, so putting a under b would close a cycle. The document
    // already has a as its root, which makes "second" one too many.
    const struct {
        const char* name;
        XmlNode parent, child;
    } refused[] = {
        {"a second root element", document->documentNode(), Element(u"second")},
        {"text under the document", document->documentNode(), document->createTextNode(u"t")},
        {"a parent inside its child", b, a},
        {"a node of another document", a, foreign},
        {"an empty node", a, XmlNode()},
        {"the document itself", a, document->documentNode()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_THROW(document->appendChild(r.parent, r.child), ComError);
    }
    // The same text as before the loop: a refused append changes neither the old parent nor the
    // new one.
    EXPECT_EQ(Utf8(document->xml()), "<a><c></c><b></b></a>");
    EXPECT_EQ(document->lastChild(document->documentNode()), a);
    // A node without children answers with an empty XmlNode, not with an exception.
    EXPECT_EQ(document->lastChild(c), XmlNode());
}

TEST_F(DomFacade, NamesAndInstructionsThatXmlForbidsFail)
{
    // The name -a fails for its first character alone, as a hyphen further on is accepted in
    // ns:a-b.c_d below.
    for (const char16_t* name : {u"", u"1a", u"a b", u"a<b", u"a&b", u"-a", u"a\"b"}) {
        SCOPED_TRACE(Utf8(name));
        EXPECT_THROW(document->createElement(name), ComError);
        EXPECT_THROW(document->setAttribute(Element(u"e"), name, u"v"), ComError);
    }
    // The data holds ?>, which would end the instruction early and leave b as text behind it.
    EXPECT_THROW(document->createProcessingInstruction(u"pi", u"a?>b"), ComError);
    EXPECT_THROW(document->setAttribute(document->createTextNode(u"t"), u"a", u"v"), ComError);
    EXPECT_NO_THROW(document->createElement(u"ns:a-b.c_d\x00E9"));
}

// Characters XML cannot hold never reach a document, names and attribute values included.
TEST_F(DomFacade, ReplacesCharactersXmlCannotHold)
{
    const XmlNode root = Element(u"r");
    // The length is given because the first character is NUL, where a plain pointer would end the
    // string. Of the four units NUL, a, 0x0B and 0xFFFF, the letter alone survives.
    document->setAttribute(root, u"v", std::u16string(u"\0a\x0B\xFFFF", 4));
    // The surrogates stand in the wrong order, low before high, so they form no pair and each is
    // replaced by itself. 0x7F and 0x85 are allowed in XML 1.0 and stay.
    document->appendChild(root, document->createTextNode(std::u16string(u"\xDC00\xD800\x7F\x85", 4)));
    document->appendChild(document->documentNode(), root);
    // The literal is split before the a because a hexadecimal escape would take that letter as one
    // more digit.
    EXPECT_EQ(Utf8(document->xml()), Utf8(u"<r v=\"\xFFFD" u"a\xFFFD\xFFFD\">\xFFFD\xFFFD\x7F\x85</r>"));
    EXPECT_EQ(MinidomTexts(document->xml(), "r"), CodePoints(u"\xFFFD\xFFFD\x7F\x85") + "\n");
}

} // namespace
