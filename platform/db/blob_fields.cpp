/*
 * Reads and writes field values through streams that the dataset supplies. Each operation obtains
 * a stream from OpenStream and destroys it before returning. Text and variant access are
 * conversions layered on GetAsBytes and SetAsBytesValue, so the memo classes replace only the
 * conversion and share the storage path.
 */
#include "platform/db/blob_fields.h"

#include <cstring>

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/field_internal.h"
#include "platform/rtl/text.h"

using namespace field_internal;

namespace {

// Rewinds first, so the result is the whole stream wherever its position was.
TBytes ReadAll(TStream& stream) {
  stream.SetPosition(0);
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

}  // namespace

// The cast is needed because reading is const here while CreateBlobStream takes a mutable field.
// Both failures raise an error naming the field, so callers use the result without a null test.
std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode mode) const {
  TDataSet* data_set = GetDataSet();
  if (data_set == nullptr) DatabaseError(WideString(u"Field '") + DisplayName() + u"' has no dataset", this);
  std::unique_ptr<TStream> stream = data_set->CreateBlobStream(const_cast<TBlobField*>(this), mode);
  if (!stream) DatabaseError(WideString(u"Field '") + DisplayName() + u"' has no BLOB stream", data_set);
  return stream;
}

int64_t TBlobField::BlobSize() const {
  if (IsNull()) return 0;
  return OpenStream(bmRead)->GetSize();
}

void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  if (blob->GetSize() > 0) stream.CopyFrom(*blob, 0);
}

// Writing nothing through a write stream empties the value.
void TBlobField::Clear() { OpenStream(bmWrite).reset(); }

// The source's bytes are fully read before the write stream opens, so assigning a field to itself
// does not empty it first.
void TBlobField::Assign(const TField& source) {
  if (!source.IsBlob()) {
    TField::Assign(source);
    return;
  }
  const TBytes bytes = source.AsBytes();
  SetAsBytesValue(bytes);
}

TBytes TBlobField::GetAsBytes() const {
  if (IsNull()) return TBytes();
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  return ReadAll(*blob);
}

// An empty value still opens the write stream, and that alone clears the field.
void TBlobField::SetAsBytesValue(const TBytes& value) {
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  if (!value.empty()) blob->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
}

WideString TBlobField::GetAsString() const { return BytesAnsiText(GetAsBytes()); }

void TBlobField::SetAsStringValue(WideStringView value) { SetAsBytesValue(AnsiBytes(value)); }

Variant TBlobField::GetAsVariantValue() const { return BytesVariant(GetAsBytes()); }

// Arrays are stored as raw bytes. Other values go through the virtual SetAsStringValue, so a wide
// memo stores them as UTF-16.
void TBlobField::SetAsVariantValue(const Variant& value) {
  if (value.IsArray()) {
    SetAsBytesValue(VariantBytes(value));
  } else {
    SetAsStringValue(VariantText(value));
  }
}

// The bytes become the ANSI string as they are, without conversion.
Variant TMemoField::GetAsVariantValue() const {
  const TBytes bytes = GetAsBytes();
  return Variant(AnsiString(bytes.begin(), bytes.end()));
}

// The division drops an odd last byte: 5 bytes give 2 code units. The copy keeps the host's byte
// order, so the stored UTF-16LE reads correctly on a little-endian host.
WideString TWideMemoField::GetAsString() const {
  const TBytes bytes = GetAsBytes();
  WideString text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

void TWideMemoField::SetAsStringValue(WideStringView value) {
  TBytes bytes(value.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), value.data(), bytes.size());
  SetAsBytesValue(bytes);
}

Variant TWideMemoField::GetAsVariantValue() const { return Variant(GetAsString()); }
