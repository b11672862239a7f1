// The forms of the expression grammar whose nodes come from later layers or
// units: sub-queries (the SQL layer parses the query), aggregates and the
// table LAST_AUTOINC's node keeps open (the components layer's). Each layer installs
// its hook at start-up. The parser recognises every form where the grammar
// places it, reads what the form needs, and hands it to the hook; without a
// hook the form raises 20421 "'%s' is not available at line %d, column %d"
// naming it. Installing a hook changes nothing else in the parser.
//
// Thread safety: hooks may be installed and called from any thread; a call
// works on a copy taken under the registry's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_data_operator.h"
#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_expr_node_system.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRExpression;
class TVLRLexer;

// A sub-query and what stands around it.
struct TVLRSubQueryForm {
  // doSubQuery (a scalar value), doSubQueryIN, doSubQueryEXISTS,
  // doSubQueryANY (also SOME) or doSubQueryALL.
  TVLRDataOperator Kind = doSubQuery;
  // NOT IN, NOT EXISTS, a comparison with NOT ANY or NOT ALL.
  bool Not = false;
  // ANY and ALL: the comparison (doEQ .. doLE).
  TVLRDataOperator ComparisonOp = doUNDEFINED;
  // IN, ANY and ALL: the tested operand, given to the node.
  TVLRExprNodePtr Left;
};

// Parses the query at the lexer's current token, which is SELECT or a "("
// before SELECT, with the expression's session, database name, session
// name, in-memory flag and parameters, and returns the sub-query node. It
// leaves the lexer on the first token after the query (after the ")" that
// closes a "(" it began with), and counts its nesting on the lexer
// (TVLRParseLevel), like every parser of the text.
using TVLRSubQueryParser =
    std::function<TVLRExprNodePtr(TVLRExpression& expression, TVLRLexer& lexer, TVLRSubQueryForm form)>;

// An aggregate as written.
struct TVLRAggregateForm {
  // doCOUNTALL (COUNT(*)), doCOUNT, doAVG, doMAX, doMIN, doSTDDEV, doSUM or
  // doGROUP_CONCAT.
  TVLRDataOperator Operator = doCOUNT;
  bool Distinct = false;
  bool Desc = false;
  // None for COUNT(*); [x]; GROUP_CONCAT [x] or [x, separator].
  std::vector<TVLRExprNodePtr> Children;
};
using TVLRAggregateNodeMaker = std::function<TVLRExprNodePtr(TVLRExpression& expression, TVLRAggregateForm form)>;

// LAST_AUTOINC's node opens its table through the components layer's
// opener (TVLRLastAutoincTableOpener, vlr_expr_node_system.h).

// Each installs a hook (an empty one uninstalls) and returns the one it
// replaces.
TVLRSubQueryParser SetSubQueryParser(TVLRSubQueryParser hook);
TVLRAggregateNodeMaker SetAggregateNodeMaker(TVLRAggregateNodeMaker hook);
TVLRLastAutoincTableOpener SetLastAutoincTableOpener(TVLRLastAutoincTableOpener hook);

// Copies of the installed hooks (empty when none is).
TVLRSubQueryParser GetSubQueryParser();
TVLRAggregateNodeMaker GetAggregateNodeMaker();
TVLRLastAutoincTableOpener GetLastAutoincTableOpener();

}  // namespace vlr
