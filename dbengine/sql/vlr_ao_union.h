// TVLRAOUnion: UNION, INTERSECT and EXCEPT (each with or without ALL,
// optionally CORRESPONDING [BY names]) over two query operators. Columns
// pair by position up to the smaller column count, by equal names
// (CORRESPONDING) or by the names listed; a pair without a common type is
// left out, as is, except for UNION without ALL, a pair whose left column
// is no scalar (BLOBs), and a pair left out takes no output position.
//
// UNION gives the left rows, then the right rows. INTERSECT and EXCEPT put
// the rows of one child into a set and output the rows of the other that
// are (INTERSECT) or are not (EXCEPT) in it, in that child's order: EXCEPT
// scans the left child, INTERSECT the left one when the right has fewer
// records, else the right. Rows are equal as DISTINCT finds them (values in
// their common type under the query's case rule, NULL equal to NULL).
// Without ALL the result is told apart as DISTINCT does; with ALL the
// scanned rows keep their duplicates.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/sql/vlr_ao.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRDistinctRowSet;

// The set operations (one byte: DO NOT REORDER).
enum TVLRUnionType : uint8_t { autUnion, autIntersect, autExcept };

class TVLRAOUnion final : public TVLRAO {
 public:
  // by_names: the CORRESPONDING BY list (null without). 10337 for an empty
  // list; 11985 and 11986 for a child without output columns; 10339 when
  // no pair is left.
  TVLRAOUnion(TVLRBaseSession* session, TVLRSQLParams* params, std::unique_ptr<TVLRAO> left_ao,
              std::unique_ptr<TVLRAO> right_ao, TVLRUnionType union_type, bool corresponding, bool distinct,
              const std::vector<WideString>* by_names, bool case_insensitive);
  ~TVLRAOUnion() override;

  TVLRUnionType UnionType() const { return FUnionType; }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  void ReleaseMaterializationBuffers() override;

 private:
  void BuildUnionFields(const std::vector<WideString>* by_names);
  // A new output column over the pair unless the pair is left out.
  void AddUnionColumn(int32_t left_no, int32_t right_no);
  void ShowSide(bool left);
  // The search child's rows into the set; the scan child shown.
  void PrepareSetOperation();
  bool IsInSearchSet();
  void SkipToQualifyingRecord();

  TVLRUnionType FUnionType;
  bool FDistinctOnUnion = false;
  bool FCorresponding = false;
  TVLRIntegerArray FFields1;
  TVLRIntegerArray FFields2;
  bool FShowLeft = true;
  TVLRAO* FSearchAO = nullptr;
  TVLRAO* FScanAO = nullptr;
  std::unique_ptr<TVLRDistinctRowSet> FSearchRows;
  // The scanned row's values, kept for the whole scan.
  std::vector<std::unique_ptr<TVLRVariant>> FScanValues;
  std::vector<const TVLRVariant*> FScanRow;
};

}  // namespace vlr
