// The XML document of the platform, over libxml2: the little of a DOM that
// the configuration record needs. Reading: load from text, select a child
// element by name, count child nodes, read an element's text. Writing: a
// declaration, indented child elements with text, the document as text.
//
// Documents that are read come from outside (a container), so parsing never
// touches the network, never loads a DTD or an external entity and never
// expands an entity: a reference to an entity the parser does not know
// itself ("&lt;" and the other four, character references) contributes
// nothing to an element's text.
//
// Not thread-safe: one document belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"

struct _xmlNode;
struct _xmlDoc;

VLR_DECLARE_EXCEPTION(EXmlError, Exception);

// A non-owning handle on a node of a TXmlDocument; valid while the document
// lives and is not loaded again. A null handle answers empty results.
class TXmlNode {
 public:
  TXmlNode() = default;

  bool IsNull() const { return FNode == nullptr; }
  explicit operator bool() const { return FNode != nullptr; }
  WideString NodeName() const;

  // The first child element with exactly that name; null when none.
  TXmlNode SelectSingleNode(WideStringView name) const;
  // Child nodes of every kind (elements, text, CDATA, comments, processing
  // instructions, entity references), except text that is white space only:
  // such text is not content, as the platform's DOM sees it.
  int32_t ChildNodeCount() const;
  // The text of the node and every node below it, with leading and trailing
  // white space (blank, tab, CR, LF) removed.
  WideString Text() const;

  // Writing. Raises EXmlError for a null handle or a name that is no XML name.
  TXmlNode AddChild(WideStringView name);
  // Replaces the node's content by the text; the writer escapes it.
  void SetText(WideStringView text);

 private:
  friend class TXmlDocument;
  explicit TXmlNode(_xmlNode* node) : FNode(node) {}
  _xmlNode* FNode = nullptr;
};

class TXmlDocument {
 public:
  // Raises EOutOfMemory when the library cannot give a document.
  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Replaces the document by the parsed text. False when the text is not
  // well-formed XML; the document is empty then. The declared encoding is
  // ignored: the text is already characters.
  bool LoadXML(WideStringView text);

  // The root element when it has that name; null otherwise.
  TXmlNode SelectSingleNode(WideStringView name) const;
  TXmlNode DocumentElement() const;

  // Declaration of the written text; an empty value leaves its attribute out,
  // an empty version the whole declaration.
  void SetVersion(WideStringView value) { FVersion = value; }
  void SetEncoding(WideStringView value) { FEncoding = value; }
  void SetStandAlone(WideStringView value) { FStandAlone = value; }
  // Nested elements on lines of their own, indented by two blanks a level.
  void SetAutoIndent(bool value) { FAutoIndent = value; }

  // Adds the root element; raises EXmlError when there is one already.
  TXmlNode AddChild(WideStringView name);
  // The declaration and the elements; lines end with LF.
  WideString SaveToXML() const;

 private:
  struct TDocFree {
    void operator()(_xmlDoc* doc) const;
  };
  std::unique_ptr<_xmlDoc, TDocFree> FDoc;
  WideString FVersion = u"1.0";
  WideString FEncoding;
  WideString FStandAlone;
  bool FAutoIndent = false;
};

// Test hook: while one lives, creating a TXmlDocument on this thread raises
// EOutOfMemory, as it does when the library cannot give a document.
class TXmlCreateFaultScope {
 public:
  TXmlCreateFaultScope();
  ~TXmlCreateFaultScope();
  TXmlCreateFaultScope(const TXmlCreateFaultScope&) = delete;
  TXmlCreateFaultScope& operator=(const TXmlCreateFaultScope&) = delete;
};
