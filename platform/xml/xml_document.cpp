/*
 * Wraps a libxml2 tree for reading and writing small XML documents. TXmlDocument owns the tree,
 * and the TXmlNode handles it gives out are bare pointers into it. Text crosses the boundary as
 * UTF-8 in both directions: wide strings are converted on the way in and back on the way out.
 * Names and text are checked before they enter the tree, and saving writes the declaration by hand
 * and leaves the elements to the library's writer.
 */
#include "xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <mutex>
#include <string>

#include "platform/rtl/text.h"

namespace {

// The pointer is valid only while the string lives. A temporary passed here lasts to the end of
// the full expression, which is enough for a library call that copies the text.
const xmlChar* X(const std::string& utf8) { return reinterpret_cast<const xmlChar*>(utf8.c_str()); }

WideString FromXml(const xmlChar* text) {
  return text == nullptr ? WideString() : Utf8ToWide(reinterpret_cast<const char*>(text));
}

// The parser's global state is set up once, even when several threads create their first documents
// together.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlankText(const xmlChar* text) {
  if (text == nullptr) return true;
  for (const xmlChar* p = text; *p != 0; ++p) {
    if (!IsXmlBlank(static_cast<char>(*p))) return false;
  }
  return true;
}

// Text and CDATA below the node. Entity references are not followed: their
// replacement text is what the parser must never expand.
void AppendText(const xmlNode* node, std::string& out) {
  // Walks in document order, so an element holding "a", a child with "b" and then "c" gives "abc".
  // Comments and processing instructions match neither branch and add nothing.
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content != nullptr) out += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      AppendText(child, out);
    }
  }
}

// Characters XML 1.0 allows; anything else would make the written text
// unreadable. Surrogate halves pass only as pairs, the characters above
// U+FFFF; a lone half would read back as U+FFFD.
void CheckXmlChars(WideStringView text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The upper bound leaves out U+FFFE and U+FFFF, which XML forbids.
    bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // U+1F600 arrives as D83D DE00: the high half passes because the next unit lies in DC00 to
      // DFFF. A high half at the end of the text is refused without reading past it.
      allowed = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      ++i;  // the low half was checked with it
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      allowed = false;
    }
    if (!allowed) throw EXmlError(u"Character not allowed in XML text");
  }
}

void CheckName(WideStringView name) {
  const std::string utf8 = WideToUtf8(name);
  // xmlValidateName returns 0 for a valid name; its second argument of 0 allows no blanks around
  // the name.
  if (name.empty() || xmlValidateName(X(utf8), 0) != 0) throw EXmlError(u"Invalid XML element name: " + WideString(name));
}

// A count rather than a flag, so nested fault scopes work: creation succeeds again only when the
// outermost one has ended.
thread_local int t_create_faults = 0;

xmlDoc* NewEmptyDoc() {
  xmlDoc* doc = t_create_faults > 0 ? nullptr : xmlNewDoc(X("1.0"));
  if (doc == nullptr) throw EOutOfMemory(u"Out of memory");
  return doc;
}

// Declaration attributes are quoted with double quotes; a value holding one
// could break the declaration, so such a value is refused.
void AppendDeclarationAttribute(std::string& out, const char* name, const WideString& value) {
  if (value.empty()) return;
  if (value.find_first_of(u"\"<>&") != WideString::npos) throw EXmlError(u"Invalid XML declaration value");
  out += ' ';
  out += name;
  out += "=\"" + WideToUtf8(value) + '"';
}

}  // namespace

WideString TXmlNode::NodeName() const { return FNode == nullptr ? WideString() : FromXml(FNode->name); }

TXmlNode TXmlNode::SelectSingleNode(WideStringView name) const {
  if (FNode == nullptr) return {};
  const std::string wanted = WideToUtf8(name);
  for (xmlNode* child = FNode->children; child != nullptr; child = child->next) {
    // The comparison is case-sensitive, and only direct children are looked at, not deeper
    // descendants.
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, X(wanted))) return TXmlNode(child);
  }
  return {};
}

int32_t TXmlNode::ChildNodeCount() const {
  if (FNode == nullptr) return 0;
  int32_t count = 0;
  for (const xmlNode* child = FNode->children; child != nullptr; child = child->next) {
    // Only plain text nodes are tested, so a CDATA section of blanks still counts. Indentation
    // between elements does not: two children on lines of their own give 2, not 5.
    if (child->type == XML_TEXT_NODE && IsBlankText(child->content)) continue;
    ++count;
  }
  return count;
}

WideString TXmlNode::Text() const {
  if (FNode == nullptr) return {};
  std::string text;
  AppendText(FNode, text);
  // Trimming bytes is sound in UTF-8: the four blanks are ASCII and never occur inside a
  // multi-byte character.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsXmlBlank(text[begin])) ++begin;
  while (end > begin && IsXmlBlank(text[end - 1])) --end;
  return Utf8ToWide(std::string_view(text).substr(begin, end - begin));
}

TXmlNode TXmlNode::AddChild(WideStringView name) {
  if (FNode == nullptr) throw EXmlError(u"No XML node to add a child to");
  CheckName(name);
  xmlNode* child = xmlNewDocNode(FNode->doc, nullptr, X(WideToUtf8(name)), nullptr);
  if (child == nullptr) throw EOutOfMemory(u"Out of memory");
  // From here the tree owns the child; the returned handle merely points to it.
  xmlAddChild(FNode, child);
  return TXmlNode(child);
}

void TXmlNode::SetText(WideStringView text) {
  if (FNode == nullptr) throw EXmlError(u"No XML node to set the text of");
  // Checked before the old content is dropped, so refused characters leave the node as it was.
  CheckXmlChars(text);
  // This frees the nodes below, so handles to former children must not be used afterwards.
  xmlNodeSetContent(FNode, nullptr);  // drops the old content
  if (text.empty()) return;
  // A text node holds the characters as they are; escaping is the writer's.
  const std::string utf8 = WideToUtf8(text);
  // libxml2 takes the length as an int; a larger size would not survive the cast.
  if (utf8.size() > static_cast<size_t>(INT_MAX)) throw EXmlError(u"XML text too long");
  xmlNode* content = xmlNewDocTextLen(FNode->doc, X(utf8), static_cast<int>(utf8.size()));
  if (content == nullptr) throw EOutOfMemory(u"Out of memory");
  xmlAddChild(FNode, content);
}

// Frees the whole tree, and with it every node that handles point to.
void TXmlDocument::TDocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

TXmlDocument::TXmlDocument() {
  // Must precede the first library call that makes a document.
  InitLibrary();
  FDoc.reset(NewEmptyDoc());
}

TXmlDocument::~TXmlDocument() = default;

bool TXmlDocument::LoadXML(WideStringView text) {
  // An empty document goes in first, so each failing return leaves FDoc usable and never null.
  // Handles into the old document end here, even when the load then fails.
  FDoc.reset(NewEmptyDoc());
  const std::string utf8 = WideToUtf8(text);
  if (utf8.empty() || utf8.size() > static_cast<size_t>(INT_MAX)) return false;
  // No DTD loading, no entity substitution, no network; errors are the
  // caller's to report, not libxml2's to print. The text is UTF-8 now,
  // whatever its declaration says.
  const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDoc* doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
  if (doc == nullptr) return false;
  FDoc.reset(doc);
  return true;
}

TXmlNode TXmlDocument::DocumentElement() const { return TXmlNode(xmlDocGetRootElement(FDoc.get())); }

TXmlNode TXmlDocument::SelectSingleNode(WideStringView name) const {
  const TXmlNode root = DocumentElement();
  // A null root is the normal answer for an empty document, such as after a failed load.
  if (root.IsNull() || root.NodeName() != name) return {};
  return root;
}

TXmlNode TXmlDocument::AddChild(WideStringView name) {
  // Checked first because xmlDocSetRootElement would replace an existing root instead of refusing.
  if (xmlDocGetRootElement(FDoc.get()) != nullptr) throw EXmlError(u"The XML document has a root element already");
  CheckName(name);
  xmlNode* root = xmlNewDocNode(FDoc.get(), nullptr, X(WideToUtf8(name)), nullptr);
  if (root == nullptr) throw EOutOfMemory(u"Out of memory");
  xmlDocSetRootElement(FDoc.get(), root);
  return TXmlNode(root);
}

WideString TXmlDocument::SaveToXML() const {
  std::string out;
  if (!FVersion.empty()) {
    out = "<?xml";
    // XML fixes this order: version, encoding, standalone. The encoding is only stated in the
    // declaration; the result is wide text whatever it says.
    AppendDeclarationAttribute(out, "version", FVersion);
    AppendDeclarationAttribute(out, "encoding", FEncoding);
    AppendDeclarationAttribute(out, "standalone", FStandAlone);
    out += "?>\n";
  }
  xmlBuffer* buffer = xmlBufferCreate();
  if (buffer == nullptr) throw EOutOfMemory(u"Out of memory");
  // The library's own declaration is switched off, as the one above would otherwise be followed by
  // a second.
  const int options = XML_SAVE_NO_DECL | (FAutoIndent ? XML_SAVE_FORMAT : 0);
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", options);
  if (save == nullptr) {
    xmlBufferFree(buffer);
    throw EOutOfMemory(u"Out of memory");
  }
  const long written = xmlSaveDoc(save, FDoc.get());
  // Closing flushes what is still pending into the buffer, so it must come before the buffer is
  // read. It does not free the buffer, which each path below does itself.
  xmlSaveClose(save);
  if (written < 0) {
    xmlBufferFree(buffer);
    throw EXmlError(u"The XML document could not be written");
  }
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return Utf8ToWide(out);
}

TXmlCreateFaultScope::TXmlCreateFaultScope() { ++t_create_faults; }
TXmlCreateFaultScope::~TXmlCreateFaultScope() { --t_create_faults; }
