/*
 * Copies settings between editors of the same class and filters what the two lock setters accept.
 */
#include "dbengine/components/vlr_params_editors.h"

namespace vlr {

void TVLRLockParamsEditor::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TVLRLockParamsEditor*>(&source);
  if (other == nullptr) {
    // A source of another class goes to the base class before any field here has changed.
    TPersistent::Assign(source);
    return;
  }
  FRetryCount = other->FRetryCount;
  FDelay = other->FDelay;
}

void TVLRLockParamsEditor::SetRetryCount(int32_t value) {
  // A refused value raises nothing and leaves the earlier one: with 1000 held, 0 keeps 1000.
  if (value >= 1) FRetryCount = value;
}

void TVLRLockParamsEditor::SetDelay(int32_t value) {
  if (value >= 0) FDelay = value;
}

void TVLROptionsEditor::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TVLROptionsEditor*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  FOptions = other->FOptions;
}

void TVLRBackupParamsEditor::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TVLRBackupParamsEditor*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  FCompressionAlgorithm = other->FCompressionAlgorithm;
  FCompressionMode = other->FCompressionMode;
  // Copy construction and assignment are deleted, so a field added to this class must be copied
  // here too.
  FCryptoParams.Assign(other->FCryptoParams);
  FDescription = other->FDescription;
  FBlockSize = other->FBlockSize;
}

}  // namespace vlr
