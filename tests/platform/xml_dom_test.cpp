// The XML DOM through platform::XmlDom alone, so that the same cases run against libxml2 on Linux
// and against MSXML under Wine. The texts expected here are the one form both targets write.
#include "platform/xml_dom.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "platform/com_scope.h"

namespace korvex::platform {
namespace {

// Namespace URIs for the SOAP envelope and the service. Add passes them to CreateElement, so a
// prefix in a tag name, such as soap: in soap:Envelope, is bound to these.
constexpr char16_t kEnvelope[] = u"http://schemas.xmlsoap.org/soap/envelope/";
constexpr char16_t kService[] = u"http://www.tarnell.com/plexonserver/webservices/";
// The value that Load both returns and stores in its code argument when a text is longer than
// kMaxXmlTextCharacters, as TextsUpToTheLimitLoad checks.
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);

// A SOAP request as the request document builds it, with every character that needs care.
constexpr char16_t kGoldenEnvelope[] =
    u"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    u"<GetURL xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">"
    u"<urlKey>support&amp;&lt;&gt;\"'\u00e9</urlKey>"
    u"<lics name=\"a&amp;&lt;&gt;&quot;'&#9;&#13;&#10;b\" e=\"\"/><rec/>"
    u"</GetURL></soap:Body></soap:Envelope>";

// A reply with a declaration, a response element in the service's default namespace holding one
// Status and two Items, and a Fault whose children are in no namespace. The select tests rely on
// each of these placements.
constexpr char16_t kReply[] =
    u"<?xml version=\"1.0\" encoding=\"utf-16\"?>"
    u"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    u"<GetURLResponse xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">"
    u"<Status>0</Status><Item>first</Item><Item>second</Item></GetURLResponse>"
    u"<soap:Fault><faultcode>soap:Server</faultcode><faultstring>bad thing</faultstring>"
    u"</soap:Fault></soap:Body></soap:Envelope>";

// Converts a text to UTF-8 only so that gtest messages and traces can print the UTF-16 texts.
std::string Show(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// Each test gets a fresh DOM inside a COM scope. com_ is declared before dom_, so it is built
// first and destroyed last, and COM stays set up for the DOM's whole life.
class XmlDomTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp keeps the test body from running with a null dom_. result starts at -1, so a
  // result that is never written fails the check.
  void SetUp() override {
    int32_t result = -1;
    dom_ = XmlDom::Create(&result);
    ASSERT_EQ(result, kXmlOk);
    ASSERT_NE(dom_, nullptr);
  }

  // A new element appended to `parent`, or made the document element without one.
  std::unique_ptr<XmlNode> Add(XmlNode* parent, const char16_t* tag, const char16_t* ns,
                               const char16_t* text = nullptr) {
    int32_t result = -1;
    auto node = dom_->CreateElement(tag, ns, &result);
    EXPECT_EQ(result, kXmlOk) << Show(tag);
    // After a failed create it returns null, so the failure shows where the caller first uses the
    // node. The attach step is skipped because there is nothing to attach.
    if (!node) return nullptr;
    // With no parent, the element becomes the document element; every built tree in these tests
    // starts this way.
    EXPECT_EQ(parent ? dom_->AppendChild(*parent, *node) : dom_->SetDocumentElement(*node), kXmlOk);
    // Text is added after the element is attached. An empty string still adds a text node, which
    // EmptyTextMakesAnElementWithContent relies on.
    if (text) {
      EXPECT_EQ(dom_->AppendText(*node, text), kXmlOk);
    }
    return node;
  }

  // Writes only this element and its subtree, with no XML declaration, as the expected texts show.
  std::u16string Xml(XmlNode& node) {
    std::u16string text;
    EXPECT_EQ(dom_->ElementXml(node, text), kXmlOk);
    return text;
  }

  std::u16string RootXml() {
    int32_t result = -1;
    auto root = dom_->DocumentElement(&result);
    EXPECT_EQ(result, kXmlOk);
    // Gives empty text when there is no document element, so a comparison fails instead of
    // dereferencing null.
    return root ? Xml(*root) : std::u16string();
  }

  // Also checks Load's contract: success comes exactly with code 0 and an empty reason, and a
  // failure carries both a nonzero code and a reason.
  int32_t Load(const std::u16string& text) {
    int32_t code = 0;
    std::u16string reason;
    const int32_t result = dom_->Load(text, &code, reason);
    EXPECT_EQ(result == kXmlOk, code == 0) << Show(reason);
    EXPECT_EQ(result == kXmlOk, reason.empty()) << Show(reason);
    return result;
  }

  std::unique_ptr<XmlNode> Select(XmlNode& start, const char16_t* xpath, int32_t* result) {
    return dom_->SelectSingleNode(start, xpath, result);
  }

  // Binds the soap and kva prefixes for XPath, mixing single and double quotes, both of which the
  // property accepts.
  void UseReplyPrefixes() {
    ASSERT_EQ(dom_->SetStringProperty(u"SelectionNamespaces",
                                      u"xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/' "
                                      u"xmlns:kva=\"http://www.tarnell.com/plexonserver/"
                                      u"webservices/\""),
              kXmlOk);
  }

  // Also checks that a missing root is reported as kXmlNoNode, and that a present root does not
  // come with that code.
  bool HasRoot() {
    int32_t result = -1;
    auto root = dom_->DocumentElement(&result);
    EXPECT_EQ(root == nullptr, result == kXmlNoNode);
    return root != nullptr;
  }

  platform::ComScope com_;
  std::unique_ptr<XmlDom> dom_;
};

// Asked twice, so the answer must also hold on a repeated call.
TEST_F(XmlDomTest, Msxml6IsAvailable) {
  EXPECT_TRUE(XmlDom::Msxml6Available());
  EXPECT_TRUE(XmlDom::Msxml6Available());
}

// The golden text shows the writing rules. In text, & < > are escaped and quotes are left as they
// are. In attributes, " and tab, CR and LF also become references. An empty attribute is kept, and
// a childless element is written as an empty tag.
TEST_F(XmlDomTest, BuiltEnvelopeHasTheGoldenText) {
  auto envelope = Add(nullptr, u"soap:Envelope", kEnvelope);
  auto body = Add(envelope.get(), u"soap:Body", kEnvelope);
  auto method = Add(body.get(), u"GetURL", kService);
  Add(method.get(), u"urlKey", kService, u"support&<>\"'\u00e9");
  auto list = Add(method.get(), u"lics", kService);
  ASSERT_EQ(dom_->SetAttribute(*list, u"name", u"a&<>\"'\t\r\nb"), kXmlOk);
  ASSERT_EQ(dom_->SetAttribute(*list, u"e", u""), kXmlOk);
  Add(method.get(), u"rec", kService);

  EXPECT_EQ(Xml(*envelope), kGoldenEnvelope);
  // The whole document element must write the same text as the element itself.
  EXPECT_EQ(RootXml(), kGoldenEnvelope);
}

// A round trip: parsing the golden text and writing it back must give it unchanged, so the parser
// and the writer agree.
TEST_F(XmlDomTest, LoadedEnvelopeWritesTheSameText) {
  ASSERT_EQ(Load(kGoldenEnvelope), kXmlOk);
  EXPECT_EQ(RootXml(), kGoldenEnvelope);
}

// Each namespace is declared on the outermost element that needs it and declared again only where
// it changes. b, in no namespace, undoes the inherited default with xmlns="".
TEST_F(XmlDomTest, NamespacesAreDeclaredWhereFirstNeeded) {
  auto root = Add(nullptr, u"soap:Envelope", u"urn:env");
  auto method = Add(root.get(), u"m", u"urn:svc");
  Add(method.get(), u"a", u"urn:svc");
  auto plain = Add(method.get(), u"b", nullptr);
  auto other = Add(method.get(), u"k:c", u"urn:other");
  Add(other.get(), u"k:d", u"urn:other");
  Add(other.get(), u"e", u"urn:svc");

  const struct {
    XmlNode* node;
    const char16_t* expected;
  } cases[] = {
      {root.get(),
       u"<soap:Envelope xmlns:soap=\"urn:env\"><m xmlns=\"urn:svc\"><a/><b xmlns=\"\"/>"
       u"<k:c xmlns:k=\"urn:other\"><k:d/><e/></k:c></m></soap:Envelope>"},
      // A subtree written alone declares what it uses itself.
      {other.get(), u"<k:c xmlns:k=\"urn:other\"><k:d/><e xmlns=\"urn:svc\"/></k:c>"},
      {plain.get(), u"<b/>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Xml(*c.node), c.expected);
}

// For each value, the test builds an element with that value as both text and attribute and
// compares what it writes. It then loads the expected text and reads the value back from both
// places, so parsing must undo the escaping.
TEST_F(XmlDomTest, TextAndAttributeValuesAreEscapedAndReadBack) {
  const struct {
    const char16_t* value;
    const char16_t* inText;
    const char16_t* inAttribute;
    const char16_t* inTextUnderWine = nullptr;  // when Wine's answer differs
  } cases[] = {
      {u"&", u"&amp;", u"&amp;"},
      {u"<", u"&lt;", u"&lt;"},
      {u">", u"&gt;", u"&gt;"},
      {u"\"", u"\"", u"&quot;"},
      {u"'", u"'", u"'"},
      {u"\t", u"\t", u"&#9;"},
      {u"\n", u"\n", u"&#10;"},
      // Wine's MSXML stores the CR of a new text node as LF; a parsed one it keeps.
      {u"\r", u"&#13;", u"&#13;", u"\n"},
      {u"]]>", u"]]&gt;", u"]]&gt;"},
      // Non-ASCII stays characters, a surrogate pair included.
      {u"\u00e9\u4e2d\U0001F600", u"\u00e9\u4e2d\U0001F600", u"\u00e9\u4e2d\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.value));
    auto element = Add(nullptr, u"t", nullptr, c.value);
    ASSERT_EQ(dom_->SetAttribute(*element, u"a", c.value), kXmlOk);
    const std::u16string expected =
        std::u16string(u"<t a=\"") + c.inAttribute + u"\">" + c.inText + u"</t>";
#if defined(_WIN32)
    // Windows builds run under Wine, where a case may give its own text for the built form. The
    // parsed form is still `expected`.
    const char16_t* built = c.inTextUnderWine ? c.inTextUnderWine : c.inText;
#else
    const char16_t* built = c.inText;
#endif
    EXPECT_EQ(Xml(*element), std::u16string(u"<t a=\"") + c.inAttribute + u"\">" + built + u"</t>");

    // The test loads `expected`, not the built text, so the read-back uses the common form even
    // where Wine built another. For example, "&#13;" loaded as text reads back as "\r".
    ASSERT_EQ(Load(expected), kXmlOk);
    int32_t result = -1;
    auto root = dom_->DocumentElement(&result);
    ASSERT_NE(root, nullptr);
    std::u16string value;
    EXPECT_EQ(dom_->GetAttribute(*root, u"a", value), kXmlOk);
    EXPECT_EQ(value, c.value);
    auto text = dom_->FirstChild(*root, &result);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(dom_->NodeValue(*text, value), kXmlOk);
    EXPECT_EQ(value, c.value);
  }
}

// An empty text node still counts as content, so the element is written with start and end tags
// rather than as <t/>.
TEST_F(XmlDomTest, EmptyTextMakesAnElementWithContent) {
  auto element = Add(nullptr, u"t", nullptr, u"");
  EXPECT_EQ(Xml(*element), u"<t></t>");
}

// All five texts must give the same root. The last adds a byte order mark, a comment, a processing
// instruction and newlines around the root, and none of these appears in the root's XML.
TEST_F(XmlDomTest, LoadAcceptsRepliesWithOrWithoutDeclaration) {
  const char16_t* const texts[] = {
      u"<?xml version=\"1.0\" encoding=\"utf-16\"?><r a=\"1\">x\u00e9</r>",
      // A declaration naming another encoding is ignored: the text is already characters.
      u"<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"1\">x\u00e9</r>",
      u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r a=\"1\">x\u00e9</r>",
      u"<r a=\"1\">x\u00e9</r>",
      u"\uFEFF<?xml version=\"1.0\"?><!-- note --><?pi data?>\n<r a=\"1\">x\u00e9</r>\n",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Show(text));
    ASSERT_EQ(Load(text), kXmlOk);
    EXPECT_EQ(RootXml(), u"<r a=\"1\">x\u00e9</r>");
  }
}

// Each case first loads <old/>, so HasRoot proves that a failed load clears the earlier document.
// The cases are an unclosed tag, empty text, a missing end tag, text that is not XML, and two
// roots.
TEST_F(XmlDomTest, MalformedTextFailsWithAReasonAndEmptiesTheDocument) {
  const char16_t* const texts[] = {u"<r><a></r>", u"", u"<r>", u"not xml", u"<r/><s/>"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Show(text));
    ASSERT_EQ(Load(u"<old/>"), kXmlOk);
    int32_t code = 0;
    std::u16string reason;
    EXPECT_EQ(dom_->Load(text, &code, reason), kXmlFailed);
    EXPECT_NE(code, 0);
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(HasRoot());
  }
}

TEST_F(XmlDomTest, DocumentTypesAreRefused) {
  // Whatever the property says: the safe form is fixed.
  ASSERT_EQ(dom_->SetBoolProperty(u"ProhibitDTD", false), kXmlOk);
  // Nine entity levels, each naming the one before ten times, so expanding lol9 would give 10^9
  // copies of "lol".
  std::u16string laughs = u"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int level = 1; level <= 9; ++level) {
    const std::u16string name = u"lol" + Utf8ToUtf16(std::to_string(level));
    const std::u16string previous =
        u"&lol" + (level == 1 ? u"" : Utf8ToUtf16(std::to_string(level - 1))) + u";";
    laughs += u"<!ENTITY " + name + u" \"";
    for (int i = 0; i < 10; ++i)
      laughs += previous;
    laughs += u"\">";
  }
  laughs += u"]><lolz>&lol9;</lolz>";
  // A bare doctype, an internal entity, an external file entity, an external DTD fetched by URL,
  // and the nested entities: each must fail.
  const std::u16string texts[] = {
      u"<!DOCTYPE r><r>z</r>",
      u"<?xml version=\"1.0\"?>\n<!-- c --><!DOCTYPE r [<!ENTITY e \"EEE\">]><r>&e;</r>",
      u"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
      u"<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>",
      laughs,
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(Show(text.substr(0, 60)));
    ASSERT_EQ(Load(u"<old/>"), kXmlOk);
    int32_t code = 0;
    std::u16string reason;
    // A parser that expanded the nested entities would not come back (or would run out of
    // memory); CTest's time-out catches that, so no clock is read here.
    EXPECT_EQ(dom_->Load(text, &code, reason), kXmlFailed);
    EXPECT_NE(code, 0);
    EXPECT_FALSE(reason.empty());
    // The reason must not carry expanded content. "root:" would appear if the file entity had been
    // read, and "EEE" if the internal entity had been expanded.
    EXPECT_EQ(reason.find(u"root:"), std::u16string::npos) << Show(reason);
    EXPECT_EQ(reason.find(u"EEE"), std::u16string::npos) << Show(reason);
    EXPECT_FALSE(HasRoot());
  }
}

// The text is "<r>", then kMaxXmlTextCharacters - 7 letters, then "</r>": 3 + (max - 7) + 4 gives
// exactly the limit.
TEST_F(XmlDomTest, TextsUpToTheLimitLoad) {
  std::u16string text = u"<r>";
  text.append(kMaxXmlTextCharacters - 7, u'a');
  text += u"</r>";
  ASSERT_EQ(text.size(), kMaxXmlTextCharacters);
  EXPECT_EQ(Load(text), kXmlOk);

  // The extra letter goes after "<r>", so the text stays well formed and only its length, one over
  // the limit, makes Load refuse it. That refusal also empties the document.
  text.insert(3, 1, u'a');
  int32_t code = 0;
  std::u16string reason;
  EXPECT_EQ(dom_->Load(text, &code, reason), kInvalidArgument);
  EXPECT_EQ(code, kInvalidArgument);
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(HasRoot());
}

// An unprefixed name matches only elements in no namespace, so //Status misses the Status in the
// default namespace. A union yields the first node in document order. Bad syntax, an undeclared
// prefix, and a result that is not a node all fail instead of finding no node.
TEST_F(XmlDomTest, SelectSingleNodeResolvesPrefixes) {
  ASSERT_EQ(Load(kReply), kXmlOk);
  UseReplyPrefixes();
  int32_t result = -1;
  auto root = dom_->DocumentElement(&result);
  ASSERT_NE(root, nullptr);

  const struct {
    const char16_t* xpath;
    int32_t result;
    const char16_t* xml;
  } cases[] = {
      {u"//kva:Status", kXmlOk,
       u"<Status xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">0</Status>"},
      {u"//soap:Fault", kXmlOk,
       u"<soap:Fault xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
       u"<faultcode>soap:Server</faultcode><faultstring>bad thing</faultstring></soap:Fault>"},
      // No prefix: an element in no namespace.
      {u"//faultstring", kXmlOk, u"<faultstring>bad thing</faultstring>"},
      // The first in document order, however the expression orders its parts.
      {u"(//kva:Item)[2] | (//kva:Item)[1]", kXmlOk,
       u"<Item xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">first</Item>"},
      {u"//Status", kXmlNoNode, nullptr},
      {u"//kva:Missing", kXmlNoNode, nullptr},
      {u"bad[[xpath", kXmlFailed, nullptr},
      {u"//undeclared:Status", kXmlFailed, nullptr},
      {u"count(//kva:Item)", kXmlFailed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.xpath));
    result = -1;
    auto node = Select(*root, c.xpath, &result);
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(node != nullptr, c.xml != nullptr);
    if (node) {
      // A selected node written alone carries its own namespace declaration.
      EXPECT_EQ(Xml(*node), c.xml);
    }
  }
}

// A relative path is searched from the start node. From the root, kva:Status is not a child and
// nothing is found, but from the response element it is.
TEST_F(XmlDomTest, SelectSingleNodeSearchesFromTheStartNode) {
  ASSERT_EQ(Load(kReply), kXmlOk);
  UseReplyPrefixes();
  int32_t result = -1;
  auto root = dom_->DocumentElement(&result);
  ASSERT_NE(root, nullptr);
  auto response = Select(*root, u"//kva:GetURLResponse", &result);
  ASSERT_NE(response, nullptr);

  EXPECT_EQ(Select(*root, u"kva:Status", &result), nullptr);
  EXPECT_EQ(result, kXmlNoNode);
  auto status = Select(*response, u"kva:Status", &result);
  EXPECT_EQ(result, kXmlOk);
  ASSERT_NE(status, nullptr);
  auto text = dom_->FirstChild(*status, &result);
  ASSERT_NE(text, nullptr);
  std::u16string value;
  EXPECT_EQ(dom_->NodeValue(*text, value), kXmlOk);
  EXPECT_EQ(value, u"0");
}

// FirstChild on an element with no children gives null and kXmlNoNode. NodeValue on an element
// succeeds and overwrites the output with an empty string.
TEST_F(XmlDomTest, FirstChildAndNodeValue) {
  ASSERT_EQ(Load(u"<r><empty/><full>text</full></r>"), kXmlOk);
  int32_t result = -1;
  auto root = dom_->DocumentElement(&result);
  ASSERT_NE(root, nullptr);

  auto empty = dom_->FirstChild(*root, &result);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(dom_->FirstChild(*empty, &result), nullptr);
  EXPECT_EQ(result, kXmlNoNode);
  // An element has no value of its own.
  std::u16string value = u"stale";
  EXPECT_EQ(dom_->NodeValue(*empty, value), kXmlOk);
  EXPECT_EQ(value, u"");

  // A relative path with no prefix finds a child in no namespace without any selection namespaces
  // set.
  auto full = Select(*root, u"full", &result);
  ASSERT_NE(full, nullptr);
  auto text = dom_->FirstChild(*full, &result);
  EXPECT_EQ(result, kXmlOk);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(dom_->NodeValue(*text, value), kXmlOk);
  EXPECT_EQ(value, u"text");
  EXPECT_EQ(dom_->FirstChild(*text, &result), nullptr);
  EXPECT_EQ(result, kXmlNoNode);
}

// Attributes are looked up by qualified name, so "t" does not find x:t. A missing attribute gives
// kXmlNoNode and still clears the stale value.
TEST_F(XmlDomTest, GetAttributeReadsPresentEmptyAndMissing) {
  ASSERT_EQ(Load(u"<r xmlns:x=\"urn:x\" a=\"1\" e=\"\" x:t=\"p\"/>"), kXmlOk);
  int32_t result = -1;
  auto root = dom_->DocumentElement(&result);
  ASSERT_NE(root, nullptr);
  const struct {
    const char16_t* name;
    int32_t result;
    const char16_t* value;
  } cases[] = {
      {u"a", kXmlOk, u"1"},    {u"e", kXmlOk, u""},
      {u"x:t", kXmlOk, u"p"},  // by qualified name
      {u"t", kXmlNoNode, u""}, {u"missing", kXmlNoNode, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.name));
    std::u16string value = u"stale";
    EXPECT_EQ(dom_->GetAttribute(*root, c.name, value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

// Setting a name that already exists replaces its value in place, so a keeps its place before b.
TEST_F(XmlDomTest, SetAttributeReplacesAValue) {
  auto element = Add(nullptr, u"r", nullptr);
  ASSERT_EQ(dom_->SetAttribute(*element, u"a", u"1"), kXmlOk);
  ASSERT_EQ(dom_->SetAttribute(*element, u"b", u"2"), kXmlOk);
  ASSERT_EQ(dom_->SetAttribute(*element, u"a", u"3"), kXmlOk);
  EXPECT_EQ(Xml(*element), u"<r a=\"3\" b=\"2\"/>");
}

// Bool properties are set to true, and an unknown name fails in both forms. SelectionNamespaces
// accepts space-separated declarations in either quote style, or an empty text. It refuses an
// unterminated quote, an unquoted value, and text that is not a declaration.
TEST_F(XmlDomTest, PropertiesAreCheckedByNameAndForm) {
  const struct {
    const char16_t* name;
    const char16_t* text;  // null: a bool property
    int32_t result;
  } cases[] = {
      {u"NewParser", nullptr, kXmlOk},
      {u"ProhibitDTD", nullptr, kXmlOk},
      {u"NoSuchProperty", nullptr, kXmlFailed},
      {u"SelectionNamespaces", u"xmlns:a='u'  xmlns:b=\"v\"", kXmlOk},
      {u"SelectionNamespaces", u"", kXmlOk},
      {u"SelectionNamespaces", u"xmlns:a='u", kXmlFailed},
      {u"SelectionNamespaces", u"xmlns:a=u", kXmlFailed},
      {u"SelectionNamespaces", u"garbage", kXmlFailed},
      {u"NoSuchProperty", u"x", kXmlFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.name) + (c.text ? " = " + Show(c.text) : ""));
    EXPECT_EQ(
        c.text ? dom_->SetStringProperty(c.name, c.text) : dom_->SetBoolProperty(c.name, true),
        c.result);
  }
}

// Appending a node that is already attached moves it rather than copying it. Appending a node to
// itself fails, and the check at the end shows a refused append leaves the tree as it was.
TEST_F(XmlDomTest, AppendChildMovesANodeAndRefusesCycles) {
  auto root = Add(nullptr, u"r", nullptr);
  auto first = Add(root.get(), u"p1", nullptr);
  auto second = Add(root.get(), u"p2", nullptr);
  auto child = Add(first.get(), u"c", nullptr);

  ASSERT_EQ(dom_->AppendChild(*second, *child), kXmlOk);
  EXPECT_EQ(Xml(*root), u"<r><p1/><p2><c/></p2></r>");
  EXPECT_EQ(dom_->AppendChild(*child, *child), kXmlFailed);
#if !defined(_WIN32)
  // Wine hands out a new COM object for every node it returns, so a cycle through an ancestor
  // cannot be told by identity there, and Wine itself accepts it and then loops.
  EXPECT_EQ(dom_->AppendChild(*child, *second), kXmlFailed);
  EXPECT_EQ(dom_->AppendChild(*child, *root), kXmlFailed);
#endif
  EXPECT_EQ(Xml(*root), u"<r><p1/><p2><c/></p2></r>");
}

// Nodes handed out before a Load stay usable after it. kept keeps its subtree, and both an old
// node and a never-attached node can join the new root.
TEST_F(XmlDomTest, NodesOutliveTheContentTheyCameFrom) {
  EXPECT_FALSE(HasRoot());
  auto kept = Add(nullptr, u"kept", nullptr, u"x");
  auto loose = Add(kept.get(), u"loose", nullptr);
  int32_t result = -1;
  auto unattached = dom_->CreateElement(u"never", nullptr, &result);
  ASSERT_NE(unattached, nullptr);

  // Loading replaces the document element but leaves earlier nodes alive.
  ASSERT_EQ(Load(u"<r/>"), kXmlOk);
  EXPECT_EQ(RootXml(), u"<r/>");
  EXPECT_EQ(Xml(*kept), u"<kept>x<loose/></kept>");
  // Old nodes join the new content.
  auto root = dom_->DocumentElement(&result);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(dom_->AppendChild(*root, *loose), kXmlOk);
  ASSERT_EQ(dom_->AppendChild(*root, *unattached), kXmlOk);
  EXPECT_EQ(RootXml(), u"<r><loose/><never/></r>");
  // Moving loose under the new root took it out of kept.
  EXPECT_EQ(Xml(*kept), u"<kept>x</kept>");
}

}  // namespace
}  // namespace korvex::platform
