// BLOB fields: the value lives outside the record buffer and is read and
// written through the dataset's CreateBlobStream for the current record.
// TBlobField holds bytes (also the OLE and typed-binary kinds), TMemoField
// ANSI text (also formatted memos), TWideMemoField UTF-16LE text,
// TGraphicField a picture's bytes. Modified is set when the dataset's
// stream wrote to the field and cleared when the edit is posted or cancelled.
#pragma once

#include <memory>

#include "platform/db/field.h"
#include "platform/rtl/streams.h"

class TBlobField : public TField {
 public:
  // data_type: ftBlob, ftParadoxOle, ftDBaseOle or ftTypedBinary.
  explicit TBlobField(TFieldType data_type = ftBlob) : TField(data_type, 0) {}
  const char* ClassName() const override { return "TBlobField"; }
  bool IsBlob() const override { return true; }
  // A BLOB field takes any size, though no definition gives it one.
  bool StillAsMade() const override { return TField::StillAsMade() && !Modified && Size() == 0; }

  bool Modified = false;
  // The value's size in bytes.
  int64_t BlobSize() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void Clear() override;
  void Assign(const TField& source) override;

 protected:
  const char16_t* TypeName() const override { return u"Blob"; }
  void CheckSize(int32_t /*size*/) const override {}
  // The dataset's stream; EDatabaseError when it offers none.
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode mode) const;
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  TBytes GetAsBytes() const override;
  void SetAsBytesValue(const TBytes& value) override;
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;
};

class TMemoField : public TBlobField {
 public:
  // data_type: ftMemo or ftFmtMemo.
  explicit TMemoField(TFieldType data_type = ftMemo) : TBlobField(data_type) {}
  const char* ClassName() const override { return "TMemoField"; }

 protected:
  const char16_t* TypeName() const override { return u"Memo"; }
  Variant GetAsVariantValue() const override;
};

class TWideMemoField : public TBlobField {
 public:
  TWideMemoField() : TBlobField(ftWideMemo) {}
  const char* ClassName() const override { return "TWideMemoField"; }

 protected:
  const char16_t* TypeName() const override { return u"WideMemo"; }
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  Variant GetAsVariantValue() const override;
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
  const char* ClassName() const override { return "TGraphicField"; }
};
