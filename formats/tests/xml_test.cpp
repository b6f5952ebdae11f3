// The XML tokenizer: events, attribute rules, references, skipped markup and its errors.
#include "brenvoria/formats/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/base/limits.h"

namespace brv::formats {
namespace {

// The events of a document as short strings: "<a x=1>", "</a>", "<a/>", "'text'"; an error
// ends the list with "error: <message>".
std::vector<std::string> events(std::string_view doc) {
  std::vector<std::string> out;
  XmlTokenizer t{doc};
  for (int guard = 0; guard < 100000; ++guard) {
    auto ev = t.next();
    if (!ev) {
      out.push_back("error: " + ev.error().message());
      return out;
    }
    std::string s;
    switch (ev->kind) {
      case XmlEventKind::End: return out;
      case XmlEventKind::Text: out.push_back("'" + ev->text + "'"); continue;
      case XmlEventKind::EndTag: out.push_back("</" + ev->name + ">"); continue;
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
        s = "<" + ev->name;
        for (const auto& a : ev->attributes) s += " " + a.name + "=" + a.value;
        s += ev->kind == XmlEventKind::EmptyTag ? "/>" : ">";
        out.push_back(s);
        continue;
    }
  }
  out.push_back("runaway");
  return out;
}

using V = std::vector<std::string>;

TEST(XmlTokenizer, TagsTextAndSelfClosing) {
  EXPECT_EQ(events("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\n  hi  there \n<b/><c x='1'/>tail</a>"),
            (V{"<a>", "'hi  there'", "<b/>", "<c x=1/>", "'tail'", "</a>"}));
  // White-space-only text is dropped; trimming happens before references are resolved.
  EXPECT_EQ(events("<a> \t\r\n </a><b>&#32;x&#9;</b>"), (V{"<a>", "</a>", "<b>", "' x\t'", "</b>"}));
  // Names keep their namespace prefix and are compared byte for byte.
  EXPECT_EQ(events("<n:Item></n:Item>"), (V{"<n:Item>", "</n:Item>"}));
  // A leading byte-order mark is skipped.
  EXPECT_EQ(events("\xEF\xBB\xBF<a/>"), (V{"<a/>"}));
  // Repeated End at the end of the input.
  XmlTokenizer t{"<a/>"};
  ASSERT_EQ(t.next()->kind, XmlEventKind::EmptyTag);
  EXPECT_EQ(t.next()->kind, XmlEventKind::End);
  EXPECT_EQ(t.next()->kind, XmlEventKind::End);
}

TEST(XmlTokenizer, AttributesKeepOrderFirstOfRepeatsAndSkipMalformed) {
  EXPECT_EQ(events("<a z=\"1\" b='2' z=\"3\" a=\"4\">"), (V{"<a z=1 b=2 a=4>"}));
  // A name alone and an unquoted value are skipped; the attributes around them are kept.
  EXPECT_EQ(events("<a x y=5 w = \"6\" v=7/>"), (V{"<a w=6/>"}));
  EXPECT_EQ(events("<a p=q/><b/>"), (V{"<a/>", "<b/>"}));
  // '>' and '/>' inside a quoted value don't end the tag.
  EXPECT_EQ(events("<a t=\"1>2/>\"/>"), (V{"<a t=1>2/>/>"}));
  // Many attributes: repeats are still found once the list is long.
  std::string many = "<a";
  for (int i = 0; i < 40; ++i) many += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  many += " k3=\"dup\" k39=\"dup\"/>";
  XmlTokenizer t{many};
  const auto ev = t.next();
  ASSERT_TRUE(ev.has_value());
  ASSERT_EQ(ev->attributes.size(), 40u);
  EXPECT_EQ(*ev->attribute("k3"), "3");
  EXPECT_EQ(*ev->attribute("k39"), "39");
  EXPECT_EQ(ev->attribute("k40"), nullptr);
}

TEST(XmlTokenizer, ReferencesResolveOrEmptyTheValue) {
  struct Case {
    const char* raw;
    const char* value;  // nullptr: the value is bad and becomes empty
  };
  const Case cases[] = {
      {"a&lt;b&gt;c&amp;d&apos;e&quot;", "a<b>c&d'e\""},
      {"&#65;&#x42;&#x1F600;", "AB\U0001F600"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"&#0;", nullptr},
      {"&#xD800;", nullptr},
      {"&#xDFFF;", nullptr},
      {"&#x110000;", nullptr},
      {"&#99999999999999999999;", nullptr},
      {"&#;", nullptr},
      {"&#x;", nullptr},
      {"&#12a;", nullptr},
      {"&nbsp;", nullptr},
      {"&custom;", nullptr},
      {"a & b", nullptr},
      {"&amp", nullptr},
      {"\xFF", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = xml_unescape(c.raw);
    if (c.value == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.raw;
    } else {
      EXPECT_EQ(got.value_or("<none>"), c.value) << c.raw;
    }
    // In attributes and text alike a bad value is empty, not an error.
    const std::string doc = std::string{"<a v=\""} + c.raw + "\">" + c.raw + "</a>";
    const std::string v = c.value ? c.value : "";
    V expected{"<a v=" + v + ">"};
    if (!v.empty()) expected.push_back("'" + v + "'");
    else expected.push_back("''");
    expected.push_back("</a>");
    EXPECT_EQ(events(doc), expected) << c.raw;
  }
}

TEST(XmlTokenizer, SkippedMarkupSplitsTextAndNeverExpandsEntities) {
  EXPECT_EQ(events("<a>x<!-- <b> -->y<![CDATA[<z>]]>w<?pi stuff?>v</a>"),
            (V{"<a>", "'x'", "'y'", "'w'", "'v'", "</a>"}));
  const char* doctype =
      "<!DOCTYPE r [\n<!ENTITY e \"boom]>\">\n<!-- ] > -->\n<!ENTITY f 'x'>\n]>\n<r v=\"&e;\">&f;ok</r>";
  EXPECT_EQ(events(doctype), (V{"<r v=>", "''", "</r>"}));
  EXPECT_EQ(events("<!DOCTYPE html><p>1</p>"), (V{"<p>", "'1'", "</p>"}));
}

TEST(XmlTokenizer, StructureErrors) {
  struct Case {
    const char* doc;
    const char* last;
  };
  const Case cases[] = {
      {"<a></b>", "error: mismatched end tag </b> (open element is <a>) at byte 3"},
      {"</a>", "error: end tag </a> with no open element at byte 0"},
      {"<a><b></a>", "error: mismatched end tag </a> (open element is <b>) at byte 6"},
      {"<a", "error: unexpected end of input inside a tag at byte 0"},
      {"<a x=\"1>", "error: unexpected end of input inside a tag at byte 0"},
      {"<a></a", "error: unexpected end of input inside an end tag at byte 3"},
      {"<a></a x>", "error: malformed end tag at byte 3"},
      {"a < b", "error: invalid tag name at byte 2"},
      {"<", "error: unexpected end of input after '<' at byte 0"},
      {"<!-- open", "error: unterminated comment at byte 0"},
      {"<![CDATA[x", "error: unterminated CDATA section at byte 0"},
      {"<?xml", "error: unterminated processing instruction at byte 0"},
      {"<!DOCTYPE [", "error: unterminated document type declaration at byte 0"},
      {"<!ELEMENT x>", "error: unknown markup declaration at byte 0"},
      {"<a <b>", "error: '<' inside a tag at byte 3"},
  };
  for (const auto& c : cases) {
    const auto got = events(c.doc);
    ASSERT_FALSE(got.empty()) << c.doc;
    EXPECT_EQ(got.back(), c.last) << c.doc;
  }
  // Elements still open at the end are not an error.
  EXPECT_EQ(events("<a><b>t"), (V{"<a>", "<b>", "'t'"}));
  // End tags may carry white space before '>'.
  EXPECT_EQ(events("<a></a >"), (V{"<a>", "</a>"}));
}

TEST(XmlTokenizer, DepthLimit) {
  const std::size_t limit = base::limits::kMaxXmlDepth;
  std::string ok;
  for (std::size_t i = 0; i < limit; ++i) ok += "<d>";
  XmlTokenizer t{ok};
  for (std::size_t i = 0; i < limit; ++i) ASSERT_TRUE(t.next().has_value());
  EXPECT_EQ(t.depth(), limit);
  EXPECT_EQ(t.next()->kind, XmlEventKind::End);

  const std::string deep = ok + "<d>";
  const auto got = events(deep);
  EXPECT_EQ(got.back(), "error: elements nested deeper than 256 at byte " + std::to_string(3 * limit));
  // Closed siblings don't count towards the depth.
  std::string wide;
  for (std::size_t i = 0; i < 2 * limit; ++i) wide += "<d></d>";
  EXPECT_EQ(events(wide).size(), 4 * limit);
}

}  // namespace
}  // namespace brv::formats
