#include "dbengine/tables/vlr_engine_factories.h"

#include <mutex>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

struct TFactories {
  std::mutex Lock;
  TVLRLocalCursorFactory LocalCursor;      // guarded by Lock
  TVLRLocalSessionFactory LocalSession;    // guarded by Lock
  TVLRExpressionFactory Expression;        // guarded by Lock
  TVLRLocalBLOBStreamFactory LocalBLOBStream;  // guarded by Lock
  TVLRSQLProcessorFactory SQLProcessor;        // guarded by Lock
};

TFactories& Factories() {
  static TFactories factories;
  return factories;
}

template <class Factory>
Factory Exchange(Factory TFactories::*slot, Factory factory) {
  TFactories& factories = Factories();
  std::lock_guard<std::mutex> guard(factories.Lock);
  std::swap(factories.*slot, factory);
  return factory;
}

// A copy of the installed factory; 30340 naming what is missing.
template <class Factory>
Factory Installed(Factory TFactories::*slot, const char16_t* what) {
  TFactories& factories = Factories();
  Factory factory;
  {
    std::lock_guard<std::mutex> guard(factories.Lock);
    factory = factories.*slot;
  }
  if (!factory) RaiseVLR(30340, SFactoryNotRegistered, {what});
  return factory;
}

}  // namespace

TVLRLocalCursorFactory SetLocalCursorFactory(TVLRLocalCursorFactory factory) {
  return Exchange(&TFactories::LocalCursor, std::move(factory));
}

TVLRLocalSessionFactory SetLocalSessionFactory(TVLRLocalSessionFactory factory) {
  return Exchange(&TFactories::LocalSession, std::move(factory));
}

TVLRExpressionFactory SetExpressionFactory(TVLRExpressionFactory factory) {
  return Exchange(&TFactories::Expression, std::move(factory));
}

TVLRSQLProcessorFactory SetSQLProcessorFactory(TVLRSQLProcessorFactory factory) {
  return Exchange(&TFactories::SQLProcessor, std::move(factory));
}

TVLRLocalBLOBStreamFactory SetLocalBLOBStreamFactory(TVLRLocalBLOBStreamFactory factory) {
  return Exchange(&TFactories::LocalBLOBStream, std::move(factory));
}

std::unique_ptr<TVLRCursor> CreateLocalCursor() { return Installed(&TFactories::LocalCursor, u"local cursors")(); }

std::unique_ptr<TVLRBaseSession> CreateLocalSession() {
  return Installed(&TFactories::LocalSession, u"local sessions")();
}

std::unique_ptr<IVLRExpression> CreateExpression(TVLRBaseSession* session) {
  return Installed(&TFactories::Expression, u"expressions")(session);
}

std::unique_ptr<TVLRSQLProcessor> CreateSQLProcessor() {
  return Installed(&TFactories::SQLProcessor, u"SQL processors")();
}

std::unique_ptr<TVLRCursorBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TVLRBLOBEngineStream> engine_stream,
                                                            TVLRCursor* cursor, TVLRBLOBOpenMode open_mode,
                                                            int32_t field_no) {
  return Installed(&TFactories::LocalBLOBStream, u"local BLOB streams")(std::move(engine_stream), cursor, open_mode,
                                                                       field_no);
}

}  // namespace vlr
