// IVLRDataSet: what the database and session components ask of the dataset
// components attached to them. A dataset implements it beside the
// framework's TDataSet: it adds itself to its database's dataset list when
// it attaches (AddDataSet) and removes itself when it detaches
// (RemoveDataset).
#pragma once

#include "platform/rtl/types.h"

class TDataSet;

namespace vlr {

class IVLRDataSet {
 public:
  virtual ~IVLRDataSet() = default;

  // The framework dataset (its state, Open and Close).
  virtual TDataSet& FrameworkDataSet() = 0;
  // Closes the dataset and lets its database go; the dataset leaves the
  // database's list.
  virtual void CloseConnection() = 0;
  // The database's case rule, passed on to the dataset's cursor.
  virtual void SetCaseInsensitive(bool value) = 0;
  // The session the dataset names; an auto-named session renames the
  // datasets of its owner.
  virtual const AnsiString& GetSessionName() const = 0;
  virtual void SetSessionName(AnsiStringView value) = 0;
};

}  // namespace vlr
