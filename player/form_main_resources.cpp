// TFormMain's part of the Flash resource protocol: the two request handlers
// and the answer to one request, from the URL command language
// (flash_url_language.h) to the bytes of a container entry.
#include "platform/rtl/synchronize.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"
#include "platform/win/shell.h"
#include "player-secrets/player_secrets.h"
#include "player/flash_url_language.h"
#include "player/form_main.h"
#include "player/player_actions.h"
#include "player/vlr_db_utils.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace form_main_resources {

// The request's work on the UI thread: the engine binds from its own
// threads, and the served state belongs to the UI thread.
void OnUIThread(const std::function<void()>& work) {
  // The callers' lambdas hold the request's url and stream by reference, so the work has to be
  // finished when this function returns. Work that is already on the UI thread runs directly,
  // without the detour through Synchronize.
  if (IsMainThread()) {
    work();
  } else {
    Synchronize(work);
  }
}

void WriteUtf8(TStream& stream, WideStringView text) {
  // The length written is that of the UTF-8 bytes, not of the characters: "ä" is one char16_t but
  // two bytes. Empty text writes nothing.
  const std::string bytes = WideToUtf8(text);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace form_main_resources

void TFormMain::FlashHostControlLoadExternalResource(TFlashHostControl&, const WideString& url, TStream& stream) {
  form_main_resources::OnUIThread([&] {
    // Tested inside the handed-over work, on the UI thread, so a request that was still waiting
    // when the form began to close is dropped with its stream untouched.
    if (bAppIsClosing) return;
    LogInfo(u"LoadExternalResource: \"" + url + u"\"...");
    ProcessLoadExternalResource(kSourceControlEvent, url, stream);
  });
}

void TFormMain::OnGlobalLoadExternalResource(const WideString& url, TStream& stream) {
  form_main_resources::OnUIThread([&] {
    if (bAppIsClosing) return;
    LogInfo(u"GlobalLoadExternalResource: \"" + url + u"\"...");
    ProcessLoadExternalResource(kSourceProcessCallback, url, stream);
  });
}

// False means that an exception was caught. A refused URL, a started action and an entry that was
// not found all return true, so a caller can't tell from the result whether the stream holds any
// bytes.
bool TFormMain::ProcessLoadExternalResource(int32_t source_type, const WideString& url, TStream& stream) {
  try {
    LogDebug(u"ProcessLoadExternalResource: \"" + url + u"\"");
    if (!CanURLPass(url, source_type)) {
      LogInfo(u"No lookup for \"" + url + u"\"." +
              (IsPreloadURL(url) ? u" It is the Flash host's preload URL, which names no content." : u""));
      return true;
    }
    const WideString adapted = AdaptURL(url, oTolbeckConfig ? oTolbeckConfig->StartFile : WideString());
    TURLContext context;
    // The context borrows the form's objects for this one call. NextFile points at the field
    // itself, so the menu answer further down reads sNextFile as the interpretation leaves it.
    context.Config = oTolbeckConfig.get();
    context.Path = slPath.get();
    context.LastLoadedFile = sLastLoadedFile;
    context.MovieToLoad = sMovieToLoad;
    context.NextFile = &sNextFile;
    TURLInterpretation request;
    ConvertAndInterpret(adapted, source_type, oTolbeckConfig && oTolbeckConfig->ConvertAllHyperlinks, context,
                        request);
    if (request.Action == kActionInfoXml) {
      TStringList lines;
      const WideString player = GetModulePath();
      GetInfoAsXML(lines, {sVardexPath, ExtractFilePath(player), ExtractFileName(player),
                           sVardexName, sEffectiveStartFile,
                           oTolbeckConfig ? oTolbeckConfig->AppVersion : WideString()});
      form_main_resources::WriteUtf8(stream, lines.Text());
    } else if (request.Action == kActionPdf) {
      // The viewer and file actions are not given the stream, so the Flash host gets an empty
      // answer to them.
      PlayerActions().StartPDFViewerForFile(request.TargetEntry, false);
    } else if (request.Action > kActionServe) {
      PlayerActions().doFileAction(adapted, request.TargetEntry, request.TargetFile,
                                   SplitCommandLine(request.StartParams), request.Action, false);
    } else if (request.MenuInfoRequest) {
      form_main_resources::WriteUtf8(stream, GetMenuInfoFileString(sNextFile, PlayerSecrets().MenuToken));
    } else {
      const WideString key = NormalizeResourceURL(request.TargetEntry);
      // Without an open table or a path list no lookup is tried, and the request ends as an entry
      // that was not found.
      std::unique_ptr<vlr::TVLRBlobStream> blob =
          vlrtbl && slPath ? OpenDataBlob(key, *vlrtbl, *slPath, sLastLoadedFile) : nullptr;
      if (blob) {
        if (currFlash != nullptr) currFlash->PutFlashVars(request.Query);
        // An empty entry counts as served: nothing is copied, but the FlashVars are set and the
        // hand-out is logged.
        if (blob->GetSize() > 0) stream.CopyFrom(*blob, 0);
        LogInfo(u" Data " + key + u" handed out. FV set to \"" + request.Query + u"\"");
      } else {
        LogError(u"Can not get data stream for " + key + u".");
      }
    }
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error in ProcessLoadExternalResource.", e);
    return false;
  }
}
