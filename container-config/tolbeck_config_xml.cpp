// The configuration record's XML: the declaration (version "1.0", encoding
// "UCS-2", standalone "yes"), the root "Brisquet", below it "Default", below
// that one element per key named like the key with the value as its text.
// The reader finds elements by name (any order, first of a name wins,
// unknown names ignored); the writer emits them in the key table's order.
#include "tolbeck_config.h"

#include <memory>

#include "container-config/tolbeck_config_keys.h"
#include "platform/rtl/exception.h"
#include "platform/xml/xml_document.h"
#include "support/log.h"
#include "support/log_calls.h"

namespace {

constexpr char16_t kRootName[] = u"Brisquet";
constexpr char16_t kDefaultName[] = u"Default";
constexpr char16_t kRemovedPassword[] = u"***";
constexpr char16_t kReadErrorPrefix[] = u"Error reading config from XML: ";

// Without a log target the warning is dropped silently, so callers can't rely on it and must look
// at the return code.
void LogWarning(WideStringView text) {
  if (TLogTarget* target = GetLogTarget()) target->Log(kLogWarn, WideString(text));
}

}  // namespace

// Resets the record first, so a failure before the key loop leaves the ResetData values and
// nothing from an earlier read.
int32_t TTolbeckConfig::ReadFromXMLString(WideStringView sXML) {
  ResetData();
  if (sXML.empty()) {
    LogWarning(u"Config XML data empty");
    return kReadEmpty;
  }
  int32_t code = kReadOk;
  try {
    std::unique_ptr<TXmlDocument> document;
    try {
      document = std::make_unique<TXmlDocument>();
    } catch (const EOutOfMemory&) {
      LogError(u"XMLDocument could not be created");
      return kReadNoDocument;
    }
    if (!document->LoadXML(sXML)) {
      LogError(u"XML document could not be loaded. ");
      return kReadNotWellFormed;
    }
    const TXmlNode root = document->SelectSingleNode(kRootName);
    if (root.IsNull()) {
      // Set before the throw because the handler below returns this code; left at kReadOk, the
      // failure would come back as kReadFailed.
      code = kReadNodeMissing;
      throw EXmlError(u"node Brisquet not found.");
    }
    const TXmlNode node = root.SelectSingleNode(kDefaultName);
    if (node.IsNull()) {
      code = kReadNodeMissing;
      throw EXmlError(u"node Default not found.");
    }
    // An empty Default counts as a missing node. One child with an unknown name is enough to pass,
    // and then every key gets its Missing value.
    if (node.ChildNodeCount() == 0) {
      LogError(u"no content in node Default");
      return kReadNodeMissing;
    }
    // For example, "abc" under a StrictInteger key makes StoreReadValue raise; ReadFromXMLNode
    // logs that and returns -1, and since code is still kReadOk the caller gets kReadFailed.
    if (ReadFromXMLNode(node) != 0) throw EXmlError(u"config values can not be read");
    return kReadOk;
  } catch (const std::exception& error) {
    LogError(kReadErrorPrefix + ExceptionMessage(error));
    return code != kReadOk ? code : kReadFailed;
  }
}

// Stores key by key without rollback: when a strict rule refuses a text, keys earlier in the
// reader's order keep their new values and later ones stay as they were.
int32_t TTolbeckConfig::ReadFromXMLNode(const TXmlNode& node) {
  try {
    for (const TConfigKey* key : ConfigKeysInReaderOrder()) {
      const TXmlNode element = node.SelectSingleNode(key->Name);
      if (element.IsNull()) {
        // Missing can differ from Reset, so an absent element still overwrites what ResetData
        // stored.
        StoreConfigValue(*this, *key, key->Missing);
      } else {
        StoreReadValue(*this, *key, element.Text());
      }
      // Covers both an absent element and one with empty text, so the field doesn't stay empty.
      // std::get requires such a row's Field to be a WideString member.
      if (key->Computed == TConfigComputed::RandomName) {
        WideString& name = this->*std::get<WideString TTolbeckConfig::*>(key->Field);
        if (name.empty()) name = GetRandomExtractExePath();
      }
    }
    return 0;
  } catch (const std::exception& error) {
    LogError(u"Error reading config values: " + ExceptionMessage(error));
    return -1;
  }
}

int32_t TTolbeckConfig::SaveToXMLString(WideString& sXML, bool bRemovePasswords) const {
  sXML.clear();
  try {
    TXmlDocument document;
    document.SetVersion(u"1.0");
    document.SetEncoding(u"UCS-2");
    document.SetStandAlone(u"yes");
    document.SetAutoIndent(true);
    TXmlNode node = document.AddChild(kRootName).AddChild(kDefaultName);
    for (const TConfigKey& key : ConfigKeys()) {
      // Omitted keys are replaced as well as Masked ones, and even an empty value becomes "***",
      // unlike in the log.
      node.AddChild(key.Name).SetText(bRemovePasswords && key.IsSecret() ? WideString(kRemovedPassword)
                                                                         : ConfigValueText(*this, key));
    }
    sXML = document.SaveToXML();
    return 0;
  } catch (const std::exception& error) {
    sXML.clear();
    LogError(u"Error in TolbeckConfig-SaveToXML: " + ExceptionMessage(error));
    LogAll();
    return -1;
  }
}
