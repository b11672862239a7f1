#include "dbengine/expressions/vlr_expression_parser_hooks.h"

#include <mutex>
#include <utility>

namespace vlr {

namespace {

struct TParserHooks {
  std::mutex Lock;
  TVLRSubQueryParser SubQuery;
  TVLRAggregateNodeMaker Aggregate;
  TVLRStoredFunctionCallNodeMaker Call;
  TVLRRoutineVariableFinder Variable;
  TVLRLastAutoincTableOpener LastAutoinc;
};

TParserHooks& Hooks() {
  static TParserHooks hooks;
  return hooks;
}

template <class Hook>
Hook Exchange(Hook TParserHooks::*slot, Hook hook) {
  std::lock_guard guard(Hooks().Lock);
  std::swap(Hooks().*slot, hook);
  return hook;
}

template <class Hook>
Hook Copy(Hook TParserHooks::*slot) {
  std::lock_guard guard(Hooks().Lock);
  return Hooks().*slot;
}

}  // namespace

TVLRSubQueryParser SetSubQueryParser(TVLRSubQueryParser hook) {
  return Exchange(&TParserHooks::SubQuery, std::move(hook));
}
TVLRAggregateNodeMaker SetAggregateNodeMaker(TVLRAggregateNodeMaker hook) {
  return Exchange(&TParserHooks::Aggregate, std::move(hook));
}
TVLRStoredFunctionCallNodeMaker SetStoredFunctionCallNodeMaker(TVLRStoredFunctionCallNodeMaker hook) {
  return Exchange(&TParserHooks::Call, std::move(hook));
}
TVLRRoutineVariableFinder SetRoutineVariableFinder(TVLRRoutineVariableFinder hook) {
  return Exchange(&TParserHooks::Variable, std::move(hook));
}
TVLRLastAutoincTableOpener SetLastAutoincTableOpener(TVLRLastAutoincTableOpener hook) {
  return Exchange(&TParserHooks::LastAutoinc, std::move(hook));
}

TVLRSubQueryParser GetSubQueryParser() { return Copy(&TParserHooks::SubQuery); }
TVLRAggregateNodeMaker GetAggregateNodeMaker() { return Copy(&TParserHooks::Aggregate); }
TVLRStoredFunctionCallNodeMaker GetStoredFunctionCallNodeMaker() { return Copy(&TParserHooks::Call); }
TVLRRoutineVariableFinder GetRoutineVariableFinder() { return Copy(&TParserHooks::Variable); }
TVLRLastAutoincTableOpener GetLastAutoincTableOpener() { return Copy(&TParserHooks::LastAutoinc); }

}  // namespace vlr
