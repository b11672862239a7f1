// TPersistent: the framework's base of objects whose properties can be copied
// from another object with Assign.
#pragma once

#include "types.h"

inline constexpr char16_t SAssignError[] = u"Cannot assign a %s to a %s";

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
  virtual ~TPersistent() = default;

  virtual const char* ClassName() const { return "TPersistent"; }
  // Copies source's properties into this object. The base hands the work to
  // source.AssignTo, whose base refuses with EConvertError "Cannot assign a
  // %s to a %s" (source's class, then this one's).
  virtual void Assign(const TPersistent& source);

 protected:
  virtual void AssignTo(TPersistent& dest) const;
};
