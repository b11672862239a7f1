// The objects of higher layers that the table layer makes: cursors and
// sessions of the local engine (components layer), expressions
// (expressions layer), SQL processors (SQL layer, for the components'
// views) and the databases' stored-function managers (SQL layer). Those layers install their factories from their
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
class IVLRStoredFunctionManager;
class TVLRDatabaseData;
class TVLRBaseSession;
class TVLRCursor;
class TVLRSQLProcessor;

using TVLRLocalCursorFactory = std::function<std::unique_ptr<TVLRCursor>()>;
using TVLRLocalSessionFactory = std::function<std::unique_ptr<TVLRBaseSession>()>;
using TVLRExpressionFactory = std::function<std::unique_ptr<IVLRExpression>(TVLRBaseSession* session)>;
using TVLRSQLProcessorFactory = std::function<std::unique_ptr<TVLRSQLProcessor>()>;
// file_manager: a database file's stored-function file (which answers as a
// manager that holds no routines), null for an in-memory database; the
// factory's manager may take it over.
using TVLRStoredFunctionManagerFactory = std::function<std::unique_ptr<IVLRStoredFunctionManager>(
    TVLRDatabaseData& database, std::unique_ptr<IVLRStoredFunctionManager> file_manager)>;

// Each installs a factory (an empty one uninstalls) and returns the one it
// replaces.
TVLRLocalCursorFactory SetLocalCursorFactory(TVLRLocalCursorFactory factory);
TVLRLocalSessionFactory SetLocalSessionFactory(TVLRLocalSessionFactory factory);
TVLRExpressionFactory SetExpressionFactory(TVLRExpressionFactory factory);
TVLRSQLProcessorFactory SetSQLProcessorFactory(TVLRSQLProcessorFactory factory);
TVLRStoredFunctionManagerFactory SetStoredFunctionManagerFactory(TVLRStoredFunctionManagerFactory factory);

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
// The stored-function manager of database; without a factory file_manager
// itself (an in-memory database then has none).
std::unique_ptr<IVLRStoredFunctionManager> CreateStoredFunctionManager(
    TVLRDatabaseData& database, std::unique_ptr<IVLRStoredFunctionManager> file_manager);

}  // namespace vlr
