/*
 * Exercises the XML document in both directions. Reading goes through LoadXML, which answers false
 * for text it refuses, and then through node handles that select children and give their text.
 * Writing builds a tree with AddChild and SetText and turns it into text with SaveToXML; here
 * errors come as EXmlError. Further tests feed it hostile entities and DTDs, and make creation
 * itself fail.
 */
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/rtl/text.h"

namespace {

// A folder of its own with a file whose content must never reach a parsed
// document.
class TSecretFile {
 public:
  TSecretFile() {
    char pattern[] = "/tmp/xml_document_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) folder = made;
    std::ofstream(folder + "/secret.txt") << "TOPSECRET";
    // The DTD leaves two traces if it is loaded: an entity that would show in a text, and a
    // default attribute that would show on a Default element when the document is saved.
    std::ofstream(folder + "/evil.dtd") << "<!ENTITY fromdtd \"DTDSECRET\">\n"
                                           "<!ATTLIST Default extra CDATA \"DTDDEFAULT\">\n";
  }
  ~TSecretFile() {
    std::remove((folder + "/secret.txt").c_str());
    std::remove((folder + "/evil.dtd").c_str());
    // rmdir takes an empty folder only, so both files must be removed before it.
    rmdir(folder.c_str());
  }
  std::string folder;
};

TEST(XmlDocumentTest, SelectsElementsByNameAndReadsTrimmedText) {
  TXmlDocument doc;
  ASSERT_TRUE(doc.LoadXML(W("<?xml version=\"1.0\" encoding=\"UCS-2\" standalone=\"yes\"?>\n"
                            "<Brisquet><Default>\n"
                            "  <A>  first \t</A>\n"
                            "  <B><![CDATA[<raw>]]> &amp; &#x263A; </B>\n"
                            "  <A>second</A>\n"
                            "  <C/><D>Grüße 日本</D><E><F>in</F>ner</E>\n"
                            "</Default></Brisquet>")));
  EXPECT_TRUE(doc.SelectSingleNode(u"Default").IsNull());  // only the root is a child of the document
  const TXmlNode root = doc.SelectSingleNode(u"Brisquet");
  ASSERT_FALSE(root.IsNull());
  const TXmlNode node = root.SelectSingleNode(u"Default");
  ASSERT_FALSE(node.IsNull());
  EXPECT_EQ(node.NodeName(), u"Default");
  // The six are A, B, A, C, D and E; F belongs to E.
  EXPECT_EQ(node.ChildNodeCount(), 6);  // the line breaks between the elements do not count
  EXPECT_EQ(node.SelectSingleNode(u"A").Text(), u"first");  // the first of two
  // CDATA, the entity and the character reference join into one text, and the blank before the end
  // tag is trimmed.
  EXPECT_EQ(node.SelectSingleNode(u"B").Text(), W("<raw> & ☺"));
  EXPECT_EQ(node.SelectSingleNode(u"C").Text(), u"");
  EXPECT_EQ(node.SelectSingleNode(u"D").Text(), W("Grüße 日本"));
  // Text gathers descendants too: "in" from F and "ner" after it.
  EXPECT_EQ(node.SelectSingleNode(u"E").Text(), u"inner");
  EXPECT_TRUE(node.SelectSingleNode(u"a").IsNull());  // names are case-sensitive
  EXPECT_TRUE(node.SelectSingleNode(u"F").IsNull());  // children only, not descendants
  // A null node can be read without a check, giving empty values; adding a child to one throws
  // instead.
  EXPECT_EQ(TXmlNode().Text(), u"");
  EXPECT_EQ(TXmlNode().ChildNodeCount(), 0);
}

TEST(XmlDocumentTest, CountsChildNodesAsTheDomDoes) {
  // Text made up of white space alone does not count, while a comment does, and so does a CDATA
  // section even when it holds just a blank. In the last case the text before A, A itself and the
  // text after it make 3.
  const struct {
    const char* xml;
    int32_t count;
  } cases[] = {{"<Default/>", 0},
               {"<Default></Default>", 0},
               {"<Default> </Default>", 0},
               {"<Default>\r\n\t </Default>", 0},
               {"<Default>x</Default>", 1},
               {"<Default> <!-- note --> </Default>", 1},
               {"<Default><A/> <B/></Default>", 2},
               {"<Default><![CDATA[ ]]></Default>", 1},
               {"<Default>a<A/>b</Default>", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML(W(c.xml)));
    EXPECT_EQ(doc.SelectSingleNode(u"Default").ChildNodeCount(), c.count);
  }
}

TEST(XmlDocumentTest, MalformedTextIsRefusedAndLeavesAnEmptyDocument) {
  const char* cases[] = {"", "not xml", "<a>", "<a></b>", "<a/><b/>", "<a>&undefined;</a>", "<a x='1' x='2'/>"};
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    TXmlDocument doc;
    // A sound document is loaded first, so the null root below shows that a failed load also drops
    // the earlier content.
    ASSERT_TRUE(doc.LoadXML(u"<a/>"));
    EXPECT_FALSE(doc.LoadXML(W(xml)));
    EXPECT_TRUE(doc.DocumentElement().IsNull());
  }
}

TEST(XmlDocumentTest, ReadsTheDeclaredEncodingAsCharactersAndSkipsAByteOrderMark) {
  for (const char* declared : {"UCS-2", "UTF-16", "ISO-8859-1", "UTF-8"}) {
    SCOPED_TRACE(declared);
    TXmlDocument doc;
    // The input is already characters, so the declared encoding must not be used to decode it:
    // ISO-8859-1 has neither the euro sign nor the emoji, yet both must survive.
    ASSERT_TRUE(doc.LoadXML(u"\uFEFF" + W(std::string("<?xml version=\"1.0\" encoding=\"") + declared +
                                          "\"?><r>Ä€😀</r>")));
    EXPECT_EQ(doc.DocumentElement().Text(), W("Ä€😀"));
  }
}

TEST(XmlDocumentTest, NeverResolvesExternalEntitiesOrLoadsADtd) {
  const TSecretFile files;
  const std::string secret = "file://" + files.folder + "/secret.txt";
  const std::string dtd = "file://" + files.folder + "/evil.dtd";
  // In turn: an external entity naming a file, a parameter entity that pulls in the DTD, the DTD
  // as external subset, a DTD fetched over HTTP, and an entity defined inside the document.
  const std::string cases[] = {
      "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"" + secret + "\">]><r><v>&xxe;</v></r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><r><v>&fromdtd;</v></r>",
      "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r><v>&fromdtd;</v><Default/></r>",
      "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/evil.dtd\"><r><v>x</v></r>",
      "<!DOCTYPE r [<!ENTITY inner \"INTERNAL\">]><r><v>&inner;</v></r>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    TXmlDocument doc;
    if (!doc.LoadXML(W(xml))) continue;  // refusing the document is as good
    const WideString text = doc.DocumentElement().Text();
    EXPECT_EQ(text.find(u"SECRET"), WideString::npos);
    // Entities defined in the document itself are not expanded into the text either.
    EXPECT_EQ(text.find(u"INTERNAL"), WideString::npos);
    // An attribute default is not part of any text, so the saved document is searched for it.
    EXPECT_EQ(doc.SaveToXML().find(u"DTDDEFAULT"), WideString::npos);
  }
}

TEST(XmlDocumentTest, NestedEntityExpansionDoesNotBlowUp) {
  // The innermost entity has 25 characters and each of the ten levels above repeats the one below
  // ten times, so full expansion of e10 would give 25 * 10^10 characters.
  std::string xml = "<!DOCTYPE r [<!ENTITY e0 \"laughlaughlaughlaughlaugh\">";
  for (int i = 1; i <= 10; ++i) {
    std::string refs;
    for (int j = 0; j < 10; ++j) refs += "&e" + std::to_string(i - 1) + ";";
    xml += "<!ENTITY e" + std::to_string(i) + " \"" + refs + "\">";
  }
  xml += "]><r>&e10;</r>";
  const auto start = std::chrono::steady_clock::now();
  TXmlDocument doc;
  // Refusing the document is acceptable; if it is accepted, the reference must contribute no text.
  if (doc.LoadXML(W(xml))) {
    EXPECT_EQ(doc.DocumentElement().Text(), u"");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(XmlDocumentTest, WritesTheDeclarationAndIndentedElements) {
  TXmlDocument doc;
  doc.SetVersion(u"1.0");
  doc.SetEncoding(u"UCS-2");
  doc.SetStandAlone(u"yes");
  doc.SetAutoIndent(true);
  // AddChild returns a handle to the new node in the document's tree, so what is added through
  // inner later appears when doc is saved.
  TXmlNode inner = doc.AddChild(u"Brisquet").AddChild(u"Default");
  inner.AddChild(u"Text").SetText(W("a <b> & \"c\" 'd' ☺ 😀"));
  inner.AddChild(u"Empty").SetText(u"");
  TXmlNode replaced = inner.AddChild(u"Twice");
  replaced.SetText(u"old");
  // SetText replaces the earlier text rather than adding to it, hence "new" and not "oldnew".
  replaced.SetText(u"new");
  // Indentation goes around elements that hold elements, but not into those that hold text, where
  // it would change the content. Quotes need no escaping in element text, and an empty text gives
  // the short form of the tag.
  EXPECT_EQ(doc.SaveToXML(), W("<?xml version=\"1.0\" encoding=\"UCS-2\" standalone=\"yes\"?>\n"
                               "<Brisquet>\n"
                               "  <Default>\n"
                               "    <Text>a &lt;b&gt; &amp; \"c\" 'd' ☺ 😀</Text>\n"
                               "    <Empty/>\n"
                               "    <Twice>new</Twice>\n"
                               "  </Default>\n"
                               "</Brisquet>\n"));
}

TEST(XmlDocumentTest, WrittenTextReadsBackUnchanged) {
  // XML parsers turn a literal CR or CR LF into LF, so the writer must put a CR in a form that
  // survives reading. "]]>" may not stand literally in text either.
  const WideString texts[] = {W("<&>"), W("line\r\nbreak\rcr"), W("tab\tin"), W("]]> and ]]"), W("Ω 😀")};
  for (const WideString& text : texts) {
    SCOPED_TRACE(U8(text));
    TXmlDocument out;
    out.SetStandAlone(u"yes");
    out.AddChild(u"r").SetText(text);
    TXmlDocument in;
    ASSERT_TRUE(in.LoadXML(out.SaveToXML()));
    EXPECT_EQ(in.DocumentElement().Text(), text);
  }
}

TEST(XmlDocumentTest, WriterRefusesWhatWouldNotReadBack) {
  TXmlDocument doc;
  EXPECT_THROW(doc.AddChild(u"1bad"), EXmlError);
  EXPECT_THROW(doc.AddChild(u""), EXmlError);
  // This succeeds because the refused names above left no root behind; a document takes just one,
  // so the next AddChild throws.
  TXmlNode root = doc.AddChild(u"r");
  EXPECT_THROW(doc.AddChild(u"second"), EXmlError);
  EXPECT_THROW(root.AddChild(u"a b"), EXmlError);
  // U+0007 and U+FFFF are outside the characters XML 1.0 allows, so escaping could not save them.
  EXPECT_THROW(root.SetText(WideString(u"bell\u0007")), EXmlError);
  EXPECT_THROW(root.SetText(WideString(u"\uFFFF")), EXmlError);
  // Lone surrogate halves, at the end, before another character, reversed.
  const WideString lone[] = {{u'a', char16_t(0xD83D)}, {char16_t(0xD83D), u'a'}, {char16_t(0xDE00)},
                             {char16_t(0xDE00), char16_t(0xD83D)}, {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}};
  // The last text is a lone high half followed by a sound pair, so finding a valid pair later must
  // not excuse the first half. The index is reported because such texts cannot be printed
  // properly.
  for (size_t i = 0; i < std::size(lone); ++i) EXPECT_THROW(root.SetText(lone[i]), EXmlError) << i;
  EXPECT_THROW(TXmlNode().AddChild(u"x"), EXmlError);
  // The setter takes the value as it is and saving refuses it: written out, it would close the
  // declaration early and open an element.
  doc.SetEncoding(u"UTF-8\"?><evil");
  EXPECT_THROW(doc.SaveToXML(), EXmlError);
}

TEST(XmlDocumentTest, CreationFaultScopeMakesCreationFail) {
  {
    // The fault lasts as long as this object, so the inner block must end before creation can work
    // again below.
    const TXmlCreateFaultScope fault;
    EXPECT_THROW(TXmlDocument(), EOutOfMemory);
  }
  EXPECT_NO_THROW(TXmlDocument());
}

}  // namespace
