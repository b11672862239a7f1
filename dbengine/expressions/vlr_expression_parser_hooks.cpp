/*
 * Holds the sub-query, aggregate and LAST_AUTOINC hooks in one registry shared by the whole
 * process, where a setter exchanges its slot for the new hook and returns the old one, and a
 * getter reads the slot.
 */
#include "dbengine/expressions/vlr_expression_parser_hooks.h"

#include <utility>

#include "dbengine/foundation/vlr_installed_hook.h"

namespace vlr {

namespace {

struct TParserHooks {
  TVLRInstalledHook<TVLRSubQueryParser> SubQuery;
  TVLRInstalledHook<TVLRAggregateNodeMaker> Aggregate;
  TVLRInstalledHook<TVLRLastAutoincTableOpener> LastAutoinc;
};

TParserHooks& Hooks() {
  // Built on first use, so a hook can be installed even during the static initialisation of
  // another unit; the language makes this first construction thread-safe.
  static TParserHooks hooks;
  return hooks;
}

}  // namespace

TVLRSubQueryParser SetSubQueryParser(TVLRSubQueryParser hook) { return Hooks().SubQuery.Exchange(std::move(hook)); }
TVLRAggregateNodeMaker SetAggregateNodeMaker(TVLRAggregateNodeMaker hook) {
  return Hooks().Aggregate.Exchange(std::move(hook));
}
TVLRLastAutoincTableOpener SetLastAutoincTableOpener(TVLRLastAutoincTableOpener hook) {
  return Hooks().LastAutoinc.Exchange(std::move(hook));
}

TVLRSubQueryParser GetSubQueryParser() { return Hooks().SubQuery.Get(); }
TVLRAggregateNodeMaker GetAggregateNodeMaker() { return Hooks().Aggregate.Get(); }
TVLRLastAutoincTableOpener GetLastAutoincTableOpener() { return Hooks().LastAutoinc.Get(); }

}  // namespace vlr
