#include "soup/HtmlTree.h"
#include "soup/Root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ovelin::soup;

namespace {

std::string idOf(const Root& h) {
    Root b = h.find("b");
    return b.error ? std::string() : b.text();
}

} // namespace

TEST(SoupTest, ParseGivesTheTopElementAndFindReportsMisses) {
    Root page = htmlParse("<!DOCTYPE html><!-- lead --><HTML><body><P>x</P></body></HTML>");
    ASSERT_NE(page.pointer, nullptr);
    EXPECT_EQ(page.nodeValue, "html");
    EXPECT_FALSE(page.error);

    Root title = page.find("title");
    EXPECT_EQ(title.pointer, nullptr);
    EXPECT_EQ(title.nodeValue, "");
    EXPECT_EQ(title.error.value_or(""), "element `title` with attributes `` not found");
    EXPECT_EQ(page.find("p").text(), "x");
    // The parser names elements in lower case.
    EXPECT_TRUE(page.find("P").error);
    EXPECT_EQ(page.find("span", {"class", "caption"}).error.value_or(""),
              "element `span` with attributes `class caption` not found");
    // A handle without a node cannot be read or searched.
    EXPECT_THROW(title.text(), SoupError);
    EXPECT_THROW(title.find("p"), SoupError);
    EXPECT_THROW(title.findAll("p"), SoupError);
    EXPECT_THROW(title.findNextElementSibling(), SoupError);
}

TEST(SoupTest, WordAndExactAttributeTests) {
    Root page = htmlParse("<div><span class=\"big caption\">two words</span>"
                          "<span class=\"caption\">exact</span>"
                          "<span class=\"x\u00a0caption\">nbsp</span></div>");
    EXPECT_EQ(page.find("span", {"class", "caption"}).text(), "two words");
    EXPECT_EQ(page.findStrict("span", {"class", "caption"}).text(), "exact");
    EXPECT_EQ(page.findAll("span", {"class", "caption"}).size(), 3u);
    EXPECT_EQ(page.findAllStrict("span", {"class", "caption"}).size(), 1u);
    // More than one attribute condition never matches in the single search.
    EXPECT_TRUE(page.find("span", {"class", "caption", "id"}).error);
}

TEST(SoupTest, FindAllConditionsAndOrder) {
    Root page = htmlParse("<table>"
                          "<tr width=\"100%\"><td><b>1</b></td></tr>"
                          "<tr align=\"left\" width=\"100%\"><td><b>2</b></td></tr>"
                          "<tr><td><b>3</b></td></tr>"
                          "<tr width=\"50% 100%\"><td><b>4</b></td></tr>"
                          "</table>"
                          "<div><b>a</b></div><div class=\"c\"><b>b</b></div><div style=\"s\"><b>c</b></div>"
                          "<div id=\"i\"><b>d</b></div>");
    std::vector<std::string> rows;
    for (const Root& r : page.findAll("tr", {"align", "", "width", "100%"})) {
        rows.push_back(idOf(r));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "4"}));
    rows.clear();
    for (const Root& r : page.findAllStrict("tr", {"align", "", "width", "100%"})) {
        rows.push_back(idOf(r));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1"}));

    std::vector<std::string> divs;
    for (const Root& d : page.findAll("div", {"class", "", "style", ""})) {
        divs.push_back(idOf(d));
    }
    EXPECT_EQ(divs, (std::vector<std::string>{"a", "d"}));
    EXPECT_TRUE(page.findAll("section").empty());

    Root nested = htmlParse("<table><tr><td>o1<table><tr><td>i1</td><td>i2</td></tr></table></td>"
                            "<td>o2</td></tr></table>");
    std::vector<std::string> cells;
    for (const Root& c : nested.findAll("td")) {
        cells.push_back(c.text());
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"o1", "i1", "i2", "o2"}));
}

TEST(SoupTest, TextFullTextAndSiblings) {
    Root page =
        htmlParse("<table><tr><td id=\"c1\"> <b>x</b> y</td>\n<td id=\"c2\"><i>only</i></td></tr></table>"
                  "<div id=\"d\">a<span>b<i>c</i></span>d<!-- e --></div><div id=\"empty\"></div>");
    Root c1 = page.find("td", {"id", "c1"});
    EXPECT_EQ(c1.text(), " y");
    Root c2 = c1.findNextElementSibling();
    EXPECT_EQ(c2.find("i").text(), "only");
    EXPECT_EQ(c2.text(), "");
    Root none = c2.findNextElementSibling();
    EXPECT_EQ(none.pointer, nullptr);
    EXPECT_EQ(none.error.value_or(""), "no next element sibling found");
    EXPECT_EQ(page.find("div", {"id", "d"}).fullText(), "abcd");
    EXPECT_EQ(page.find("div", {"id", "empty"}).fullText(), "");
    EXPECT_EQ(htmlParse("<p>\u00a0</p>").find("p").text(), "\u00a0");
}

TEST(SoupTest, HostilePagesAreBounded) {
    auto nested = [](int depth, const std::string& open) {
        std::string page;
        for (int i = 0; i < depth; ++i) {
            page += open;
        }
        return page + "<span class=\"caption\">bottom</span>";
    };
    // Moderate nesting is read and released without recursion.
    Root page = htmlParse(nested(1000, "<div>"));
    ASSERT_NE(page.pointer, nullptr);
    EXPECT_EQ(page.find("span", {"class", "caption"}).text(), "bottom");
    EXPECT_EQ(page.findAll("div").size(), 1000u);
    // Elements whose end tag may be left out close one another and stay flat.
    EXPECT_NE(htmlParse(nested(20000, "<p>x")).pointer, nullptr);

    // Chains that would keep the parser busy for minutes are refused at once,
    // also when disguised with stray end tags or self-closing slashes.
    for (const char* open : {"<div>", "<div/>", "<div></span>", "<b>", "<ul><li>"}) {
        Root refused = htmlParse(nested(200000, open));
        EXPECT_EQ(refused.pointer, nullptr) << open;
        EXPECT_EQ(refused.error.value_or(""), "unable to parse the HTML") << open;
    }
    // Closed elements do not add up, whatever their number.
    std::string flat;
    for (int i = 0; i < 50000; ++i) {
        flat += "<div><b>x</b><!-- <div> --><script>var s = '<div>';</script></div>";
    }
    EXPECT_NE(htmlParse(flat).pointer, nullptr);

    Root tooBig = htmlParse(std::string(Ovelin::soup::HtmlTree::maxInputBytes + 1, 'a'));
    EXPECT_EQ(tooBig.pointer, nullptr);
    EXPECT_EQ(tooBig.error.value_or(""), "unable to parse the HTML");
}
