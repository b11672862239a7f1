/*
 * Runs the whole-record operations of the configuration by looping over the key table, and encodes
 * single values with the configuration password. Which rule applies to a key is decided by its
 * row, so these loops name no field. The help server's host sits apart, behind its own mutex, and
 * is read anew each time a help link is built.
 */
#include "tolbeck_config.h"

#include <mutex>

#include "container-config/key_chain.h"
#include "container-config/string_cipher.h"
#include "container-config/tolbeck_config_keys.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "support/application_info.h"
#include "support/log_calls.h"
#include "support/number_helpers.h"

namespace {

struct THelpHost {
  std::mutex lock;
  WideString value = kDefaultHelpServerHost;
};

THelpHost& HelpHost() {
  static THelpHost host;
  return host;
}

}  // namespace

WideString HelpServerHost() {
  THelpHost& host = HelpHost();
  std::lock_guard<std::mutex> guard(host.lock);
  return host.value;
}

void SetHelpServerHost(WideStringView host_name) {
  THelpHost& host = HelpHost();
  std::lock_guard<std::mutex> guard(host.lock);
  host.value = host_name;
}

WideString BuildHelpUrl() {
  return u"http://" + HelpServerHost() + u"/onlinehelp/brisquet/" + BuildVersionText(GetModuleFileName()) +
         u"/player/help/index.html";
}

void TTolbeckConfig::ResetData() {
  const WideString help_url = BuildHelpUrl();
  for (const TConfigKey& key : ConfigKeys()) {
    // Stored for every key first; for a computed text this just clears the field, and the switch
    // then fills it.
    StoreConfigValue(*this, key, key.Reset);
    switch (key.Computed) {
      case TConfigComputed::Plain:
        break;
      case TConfigComputed::HelpUrl:
        this->*std::get<WideString TTolbeckConfig::*>(key.Field) = help_url;
        break;
      case TConfigComputed::RandomName: {
        WideString& name = this->*std::get<WideString TTolbeckConfig::*>(key.Field);
        name = GetRandomExtractExePath();
        LogDebug(u"Random " + WideString(key.Name) + u" is set to " + name);
        break;
      }
    }
  }
}

WideString TTolbeckConfig::GetRandomExtractExePath() {
  // 12 to 19 codes of 0 to 254, four to a group of six base-62 digits.
  WideString codes(static_cast<size_t>(12 + Random(8)), u'\0');
  for (char16_t& c : codes) c = static_cast<char16_t>(Random(255));
  return BinToBase62Text(codes);
}

void TTolbeckConfig::TakeOver(const TTolbeckConfig& oSetting) {
  const WideString help_url = BuildHelpUrl();
  for (const TConfigKey& key : ConfigKeys()) {
    // A value that is not taken leaves this record's own value standing. With PublishCount 0 in
    // the other record and 5 here, the 5 stays.
    if (ShouldTakeOver(oSetting, key, help_url)) CopyConfigValue(*this, oSetting, key);
  }
}

void TTolbeckConfig::LogAll() const {
  LogDebug(u"TolbeckConfig:");
  for (const TConfigKey* key : ConfigKeysInLogOrder()) {
    WideString line(key->Name);
    // Pads the name to its column: "OEM" with width 23 gets 20 spaces. A longer name would be cut,
    // which the table's check rules out.
    line.resize(static_cast<size_t>(key->LabelWidth), u' ');
    line += u"= ";
    const WideString value = ConfigValueText(*this, *key);
    if (key->Log == TConfigLogKind::Masked) {
      // An empty secret prints no stars, so the log still tells whether one is set.
      if (!value.empty()) line += u"***";
    } else {
      line += value;
    }
    LogDebug(line);
  }
  LogDebug(u"-------------------------");
}

WideString TTolbeckConfig::DecodeConfig(WideStringView sValue) {
  WideString password = GetConfigPassword();
  const TWipeOnExit wipe(password);
  // Undoes EncodeConfig from the outside in: hexadecimal digits to Base64 text, then Base64 text
  // to plain text. Base64 is plain ASCII, so narrowing it loses nothing.
  return DecryptAES(WideToAnsi(HexTextToStr(sValue)), password);
}

WideString TTolbeckConfig::EncodeConfig(WideStringView sValue) {
  WideString password = GetConfigPassword();
  const TWipeOnExit wipe(password);
  return StrToHexText(AnsiToWide(EncryptAES(sValue, password)));
}
