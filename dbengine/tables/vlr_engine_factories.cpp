/*
 * Keeps one replaceable factory for each kind of object that the table layer needs but cannot
 * build itself. The Set functions swap a new factory into its slot and hand back the former one,
 * so a caller can reinstall it later. The Create functions copy the factory out of its slot and
 * call the copy. An empty slot raises 30340, except for the stored-function manager, where the
 * file manager passed in is returned instead. The other factories must therefore be installed
 * before their first Create call.
 */
#include "dbengine/tables/vlr_engine_factories.h"

#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_installed_hook.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "dbengine/tables/vlr_stored_function_manager_interface.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

struct TFactories {
  TVLRInstalledHook<TVLRLocalCursorFactory> LocalCursor;
  TVLRInstalledHook<TVLRLocalSessionFactory> LocalSession;
  TVLRInstalledHook<TVLRExpressionFactory> Expression;
  TVLRInstalledHook<TVLRLocalBLOBStreamFactory> LocalBLOBStream;
  TVLRInstalledHook<TVLRSQLProcessorFactory> SQLProcessor;
  TVLRInstalledHook<TVLRStoredFunctionManagerFactory> StoredFunctionManager;
};

// Built on the first call, so a factory can be installed while statics of other source files are
// still being constructed. C++ lets only one thread run that construction.
TFactories& Factories() {
  static TFactories factories;
  return factories;
}

// A copy of the installed factory; 30340 naming what is missing.
template <class Factory>
Factory Installed(const TVLRInstalledHook<Factory>& slot, const char16_t* what) {
  // Calling this copy rather than the slot's own object means that a concurrent Exchange cannot
  // destroy the function while it runs.
  Factory factory = slot.Get();
  // Calling an empty std::function would throw std::bad_function_call, which does not tell which
  // kind of object is missing.
  if (!factory) RaiseVLR(30340, SFactoryNotRegistered, {what});
  return factory;
}

}  // namespace

TVLRLocalCursorFactory SetLocalCursorFactory(TVLRLocalCursorFactory factory) {
  return Factories().LocalCursor.Exchange(std::move(factory));
}

TVLRLocalSessionFactory SetLocalSessionFactory(TVLRLocalSessionFactory factory) {
  return Factories().LocalSession.Exchange(std::move(factory));
}

TVLRExpressionFactory SetExpressionFactory(TVLRExpressionFactory factory) {
  return Factories().Expression.Exchange(std::move(factory));
}

TVLRSQLProcessorFactory SetSQLProcessorFactory(TVLRSQLProcessorFactory factory) {
  return Factories().SQLProcessor.Exchange(std::move(factory));
}

TVLRLocalBLOBStreamFactory SetLocalBLOBStreamFactory(TVLRLocalBLOBStreamFactory factory) {
  return Factories().LocalBLOBStream.Exchange(std::move(factory));
}

std::unique_ptr<TVLRCursor> CreateLocalCursor() { return Installed(Factories().LocalCursor, u"local cursors")(); }

std::unique_ptr<TVLRBaseSession> CreateLocalSession() {
  return Installed(Factories().LocalSession, u"local sessions")();
}

std::unique_ptr<IVLRExpression> CreateExpression(TVLRBaseSession* session) {
  return Installed(Factories().Expression, u"expressions")(session);
}

std::unique_ptr<TVLRSQLProcessor> CreateSQLProcessor() {
  return Installed(Factories().SQLProcessor, u"SQL processors")();
}

// Takes ownership of engine_stream: it moves on to the factory, or is destroyed with the parameter
// when no factory is installed.
std::unique_ptr<TVLRCursorBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TVLRBLOBEngineStream> engine_stream,
                                                            TVLRCursor* cursor, TVLRBLOBOpenMode open_mode,
                                                            int32_t field_no) {
  return Installed(Factories().LocalBLOBStream, u"local BLOB streams")(std::move(engine_stream), cursor, open_mode,
                                                                       field_no);
}

TVLRStoredFunctionManagerFactory SetStoredFunctionManagerFactory(TVLRStoredFunctionManagerFactory factory) {
  return Factories().StoredFunctionManager.Exchange(std::move(factory));
}

std::unique_ptr<IVLRStoredFunctionManager> CreateStoredFunctionManager(
    TVLRDatabaseData& database, std::unique_ptr<IVLRStoredFunctionManager> file_manager) {
  // Uses Get instead of Installed because a missing factory is no error here.
  const TVLRStoredFunctionManagerFactory factory = Factories().StoredFunctionManager.Get();
  if (!factory) return file_manager;
  return factory(database, std::move(file_manager));
}

}  // namespace vlr
