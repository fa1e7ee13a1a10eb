#include "xmldom/XmlParser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Ovelin::xmldom;

namespace {

std::unique_ptr<Document> parseOk(const std::string& text) {
    ParseResult result = parseXML(text);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_NE(result.document, nullptr);
    return std::move(result.document);
}

} // namespace

TEST(XmlDomTest, BuildsElementsAttributesAndLastTrimmedTextRun) {
    auto doc = parseOk("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<!DOCTYPE db>\n"
                       "<k:Root xmlns:k=\"urn:x\" xmlns=\"urn:y\">\n"
                       "  <k:Entry k:Ref=\"7\" plain=\"a &amp; b &#x41;\">first<b/>\n"
                       "  \u00a0second &lt;x&gt;\u2003</k:Entry>\n"
                       "  <Mixed>one<!-- c -->two</Mixed>\n"
                       "  <Data><![CDATA[<raw> & text]]></Data>\n"
                       "  <Holder>\n    <Child/>\n  </Holder>\n"
                       "</k:Root>");
    Node* root = doc->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "Root");
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->getAttributeValue("k"), "urn:x");
    EXPECT_EQ(root->getAttributeValue("xmlns"), "urn:y");
    EXPECT_EQ(doc->procInst, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    ASSERT_EQ(doc->directives.size(), 1u);
    EXPECT_EQ(doc->directives[0], "<!DOCTYPE db>");

    Node* entry = root->findOneByName("Entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->parent, root);
    EXPECT_EQ(entry->document, doc.get());
    EXPECT_EQ(entry->getAttributeValue("Ref"), "7");
    EXPECT_EQ(entry->getAttributeValue("plain"), "a & b A");
    // Only the run after the child element counts, trimmed of Unicode spaces.
    EXPECT_EQ(entry->text, "second <x>");
    EXPECT_EQ(root->findOneByName("Mixed")->text, "two");
    EXPECT_EQ(root->findOneByName("Data")->text, "<raw> & text");
    EXPECT_EQ(root->findOneByName("Holder")->text, "");
    EXPECT_EQ(root->text, "");
}

TEST(XmlDomTest, SearchesFollowPreOrderAndIncludeTheNodeItself) {
    auto doc = parseOk("<Group id=\"g1\"><Name>outer</Name>"
                       "<Group ID=\"g2\"><Name>inner</Name><Entry id=\"\"/></Group>"
                       "<Entry><Sub><Name>deep</Name></Sub></Entry></Group>");
    Node* outer = doc->root;
    EXPECT_EQ(outer->findOneByName("Group"), outer);
    ASSERT_EQ(outer->findByName("Group").size(), 2u);
    EXPECT_EQ(outer->findByName("Group")[0], outer);

    std::vector<Node*> allNames = outer->findByName("Name");
    ASSERT_EQ(allNames.size(), 3u);
    EXPECT_EQ(allNames[0]->text, "outer");
    EXPECT_EQ(allNames[1]->text, "inner");
    EXPECT_EQ(allNames[2]->text, "deep");
    EXPECT_EQ(outer->findOneByNameNonDirect("Name")->text, "outer");
    EXPECT_EQ(outer->findOneByNameNonDirect("Group"), outer);
    Node* lastEntry = outer->children.back();
    EXPECT_EQ(lastEntry->findOneByNameNonDirect("Name"), nullptr);
    EXPECT_EQ(outer->findOneByName("Missing"), nullptr);
    EXPECT_TRUE(outer->findByName("Missing").empty());

    EXPECT_EQ(outer->findByID("g2")->findOneByNameNonDirect("Name")->text, "inner");
    EXPECT_EQ(outer->findByID("g1"), outer);
    EXPECT_EQ(outer->findByID("nothing"), nullptr);
    // An empty id is met by the first node lacking id or ID; the root has an "id"
    // but no "ID", so it answers itself.
    EXPECT_EQ(outer->findByID(""), outer);
}

TEST(XmlDomTest, AttributePresenceAndMovingChildren) {
    auto doc = parseOk("<E a=\"\"><History><Entry/></History><String/></E>");
    Node* e = doc->root;
    EXPECT_NE(e->getAttribute("a"), nullptr);
    EXPECT_EQ(e->getAttribute("b"), nullptr);
    EXPECT_EQ(e->getAttributeValue("a"), "");
    EXPECT_EQ(e->getAttributeValue("b"), "");

    Node* history = e->findOneByName("History");
    e->removeChild(history);
    EXPECT_EQ(e->findOneByName("Entry"), nullptr);
    EXPECT_EQ(history->parent, e);
    e->removeChild(history); // not a child any more: nothing changes
    ASSERT_EQ(e->children.size(), 1u);
    e->appendChild(history);
    ASSERT_EQ(e->children.size(), 2u);
    EXPECT_EQ(e->children.back(), history);
    EXPECT_NE(e->findOneByName("Entry"), nullptr);
    EXPECT_THROW(e->appendChild(nullptr), std::invalid_argument);
}

TEST(XmlDomTest, DocumentsWithoutElementsAndExtraTopLevelElements) {
    ParseResult empty = parseXML("");
    EXPECT_EQ(empty.document, nullptr);
    EXPECT_EQ(empty.error, "EOF");

    for (const char* text : {"   \n\t", "<?xml version=\"1.0\"?><!-- only a comment -->"}) {
        auto doc = parseOk(text);
        EXPECT_EQ(doc->root, nullptr) << text;
    }
    EXPECT_EQ(parseOk("<?xml version=\"1.0\"?><!-- c -->")->procInst, "<?xml version=\"1.0\"?>");

    auto bom = parseOk("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>");
    ASSERT_NE(bom->root, nullptr);
    EXPECT_EQ(bom->root->text, "x");

    auto two = parseOk("<a><b/></a>\n<c>z</c> trailing <d/>");
    EXPECT_EQ(two->root->name, "a");
    EXPECT_EQ(two->root->findOneByName("c"), nullptr);
    EXPECT_EQ(two->nodeCount(), 4u);

    std::istringstream reader("<r><x>1</x></r>");
    ParseResult fromReader = parse(reader);
    ASSERT_NE(fromReader.document, nullptr);
    EXPECT_EQ(fromReader.document->root->findOneByName("x")->text, "1");
}

TEST(XmlDomTest, RejectsBadInputWithoutPartialTree) {
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;&c;&c;</r>";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"mismatched end tag", "<a><b></a></b>"},
        {"element left open", "<a><b></b>"},
        {"named HTML entity", "<a>&nbsp;</a>"},
        {"entity expansion", bomb},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"},
        {"latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"},
        {"version 1.1", "<?xml version=\"1.1\"?><a/>"},
        {"bytes that are not UTF-8", "<a>\xff\xfe</a>"},
        {"text only", "plain words"},
    };
    for (const auto& c : cases) {
        ParseResult result = parseXML(c.text);
        EXPECT_EQ(result.document, nullptr) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
    }
}

TEST(XmlDomTest, NestingAndElementCountAreBounded) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<g>";
    }
    ParseResult tooDeep = parseXML(deep);
    EXPECT_EQ(tooDeep.document, nullptr);
    EXPECT_NE(tooDeep.error.find("nested"), std::string::npos);

    ParseLimits small;
    small.maxDepth = 3;
    small.maxElements = 10;
    EXPECT_NE(parseXML("<a><b><c/></b></a>", small).document, nullptr);
    EXPECT_EQ(parseXML("<a><b><c><d/></c></b></a>", small).document, nullptr);
    std::string wide = "<a>";
    for (int i = 0; i < 10; ++i) {
        wide += "<b/>";
    }
    EXPECT_EQ(parseXML(wide + "</a>", small).document, nullptr);

    // A huge attribute is just a long value.
    std::string big(4 << 20, 'x');
    auto doc = parseOk("<a v=\"" + big + "\"/>");
    EXPECT_EQ(doc->root->getAttributeValue("v").size(), big.size());
}
