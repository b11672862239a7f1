// The objects of higher layers that the table layer makes: cursors and
// sessions of the local engine (components layer), expressions
// (expressions layer) and SQL processors (SQL layer, for the components'
// views). Those layers install their factories from their
// start-up steps (vlr_engine_startup.h), so the link graph stays one-way;
// tests install stand-ins.
//
// Thread safety: factories may be installed and called from any thread;
// a call works on a copy taken under the registry's lock.
#pragma once

#include <functional>
#include <memory>

namespace vlr {

class IVLRExpression;
class TVLRBaseSession;
class TVLRCursor;
class TVLRSQLProcessor;

using TVLRLocalCursorFactory = std::function<std::unique_ptr<TVLRCursor>()>;
using TVLRLocalSessionFactory = std::function<std::unique_ptr<TVLRBaseSession>()>;
using TVLRExpressionFactory = std::function<std::unique_ptr<IVLRExpression>(TVLRBaseSession* session)>;
using TVLRSQLProcessorFactory = std::function<std::unique_ptr<TVLRSQLProcessor>()>;

// Each installs a factory (an empty one uninstalls) and returns the one it
// replaces.
TVLRLocalCursorFactory SetLocalCursorFactory(TVLRLocalCursorFactory factory);
TVLRLocalSessionFactory SetLocalSessionFactory(TVLRLocalSessionFactory factory);
TVLRExpressionFactory SetExpressionFactory(TVLRExpressionFactory factory);
TVLRSQLProcessorFactory SetSQLProcessorFactory(TVLRSQLProcessorFactory factory);

// A new local cursor with its initial values; the caller sets its session,
// InMemory and TableName before opening it. 30340 when no factory is
// installed.
std::unique_ptr<TVLRCursor> CreateLocalCursor();
// A new, unconnected local session. 30340 when no factory is installed.
std::unique_ptr<TVLRBaseSession> CreateLocalSession();
// A new, empty expression of the session. 30340 when no factory is installed.
std::unique_ptr<IVLRExpression> CreateExpression(TVLRBaseSession* session);
// A new SQL processor without owner, nothing prepared. 30340 naming the SQL
// processors when no factory is installed.
std::unique_ptr<TVLRSQLProcessor> CreateSQLProcessor();

}  // namespace vlr
