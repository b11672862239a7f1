// TVLRAOGroupBy: GROUP BY and the aggregates over one child. The child's
// rows arrive ordered by the grouping columns (an index of its table, or its
// result table ordered, ascending and case-sensitive); a group is a run of rows
// whose keys compare equal without three-valued logic, so NULL keys make
// one group. Each group gives one row: the aggregates of the select list and
// of HAVING are reset, fed every row of the group and read; plain columns
// read the group's last row. Without grouping columns all rows are one
// group; an empty input then gives one row whose non-aggregate columns are
// null. When every aggregate the operator evaluates is COUNT(*) and there
// is one select item and no grouping column, no row is read: the child's
// record count stands for them.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/sql/vlr_ao.h"

namespace vlr {

class TVLRAOGroupBy final : public TVLRAO {
 public:
  // One hidden link per child link; the child is ordered by the grouping
  // columns of field_list (null or empty: one group), each of which must
  // name exactly one column (10343).
  TVLRAOGroupBy(TVLRBaseSession* session, TVLRSQLParams* params, std::unique_ptr<TVLRAO> child,
                const TVLRFields* field_list);
  ~TVLRAOGroupBy() override;

  // DISTINCT has no effect on grouping. A plain column must be a grouping
  // column (10342).
  void SetResultFields(TVLRSelectListItems& select_list, bool distinct) override;

  bool AllFields() const { return FAllFields; }
  // Whether the rows are counted instead of read (known once executed).
  bool CountsWithoutReading() const { return FCountOnly; }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return FEof; }
  int64_t InternalGetRecordCount() override;
  void Materialize() override;

 private:
  // The aggregating expressions: the output links' and HAVING's.
  std::vector<TVLRExpression*> AggregateExpressions();
  // Every aggregate under node is COUNT(*).
  static bool OnlyCountAll(TVLRExprNode* node);
  void InitAggregates();
  void AccumulateAggregates(int32_t increment);
  void ReadGroupKey();
  bool KeyEqualsGroup();
  void ComputeGroup();

  // The aggregating expressions of this run.
  std::vector<TVLRExpression*> FAggregates;
  bool FAllFields = true;
  TVLRIntegerArray FFields;
  std::vector<std::unique_ptr<TVLRVariant>> FValues;
  std::unique_ptr<TVLRVariant> FKeyValue;
  bool FEof = true;
  // No grouping column and one select item.
  bool FSingleItem = false;
  bool FCountOnly = false;
};

}  // namespace vlr
