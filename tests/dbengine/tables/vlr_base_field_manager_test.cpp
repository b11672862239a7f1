/*
 * Checks that auto-increment fields of a record buffer are filled from sequences and that field
 * definitions survive a stream. Define builds the field list and a record with all fields null,
 * and Give writes a value and clears its null flag. ApplyAutoIncValuesToRecordBuffer then stores
 * the next sequence value in a null field, or lets a given value move the sequence. The sequences
 * must exist before that call, under the object ids that Define assigned.
 */
#include "dbengine/tables/vlr_base_field_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/support/vlr_test_sequence_manager.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestSequenceManager;

class FieldManagerTest : public TablesTest {
 protected:
  // A table of the fields (name, advanced type); auto-increment fields use
  // the sequence of object id 100 + their number.
  struct Field {
    const char16_t* name;
    TVLRAdvancedFieldType type;
    int32_t size = 0;
  };
  // Fields are appended to those manager_ already holds, so a test that calls this repeatedly
  // clears them first. The number counts all fields, not just the auto-increment ones: in {name,
  // id} the field id uses sequence 101.
  void Define(std::initializer_list<Field> fields) {
    int32_t no = 0;
    for (const auto& [name, type, size] : fields) {
      TVLRFieldDef* def = manager_.FieldDefs().AddCreated();
      def->SetName(name);
      def->SetFieldDefDataType(type, size);
      if (IsAutoIncAdvancedFieldType(type)) def->SetSequenceDefObjectId(100 + no);
      ++no;
    }
    // The offsets are computed before the buffer is sized from the definitions, and the buffer
    // must have its size before null flags are written into it.
    manager_.FieldDefs().RecalcFieldOffsets();
    record_.assign(static_cast<size_t>(manager_.FieldDefs().GetMemoryRecordBufferSize()), 0);
    for (int32_t i = 0; i < manager_.FieldDefs().Count(); ++i) SetFieldNull(record_.data(), i, true);
  }
  uint8_t* Field(int32_t no) { return record_.data() + manager_.FieldDefs().GetDef(no)->MemoryOffset(); }
  // Copies as many low bytes as the field is wide, which relies on little-endian order and on a
  // width of at most 8 bytes.
  void Give(int32_t no, uint64_t value) {
    std::memcpy(Field(no), &value, static_cast<size_t>(manager_.FieldDefs().GetDef(no)->MemoryDataSize()));
    SetFieldNull(record_.data(), no, false);
  }
  uint64_t Stored(int32_t no) {
    // Starting from zero makes a narrow field read back zero-extended: a shortint of -5 comes back
    // as 0xFB, not as a negative 64-bit number.
    uint64_t value = 0;
    std::memcpy(&value, Field(no), static_cast<size_t>(manager_.FieldDefs().GetDef(no)->MemoryDataSize()));
    return value;
  }

  // Declared before manager_, which keeps its address, so the sequences are destroyed after the
  // field manager.
  TTestSequenceManager sequences_;
  TVLRBaseFieldManager manager_{nullptr, &sequences_};
  std::vector<uint8_t> record_;
  test_support::TTestSession session_object_;
  TVLRBaseSession* session_ = &session_object_;
};

TEST_F(FieldManagerTest, AutoIncFillingByKindAndGivenValue) {
  // The same bytes count differently by type. 0xFB is -5 in a shortint, below the last value 10,
  // so the sequence stays; in a byte it is 251 and moves the sequence there.
  struct Case {
    const char* what;
    TVLRAdvancedFieldType type;
    bool given;
    uint64_t value;        // the bytes given, in the field's width
    int64_t last;          // the sequence's last value before
    uint64_t stored;       // the field's bytes after
    // The sequence keeps the full number even when the field cannot: 255 + 1 is 256 here but 0x00
    // in a byte, and 127 + 1 is 128 here but 0x80, or -128, in a shortint.
    int64_t last_after;    // the sequence's last value after
  } cases[] = {
      {"null takes the next value", aftAutoIncInteger, false, 0, 5, 6, 6},
      {"a value beyond moves the sequence", aftAutoIncInteger, true, 100, 5, 100, 100},
      {"a value below leaves it", aftAutoIncInteger, true, 3, 5, 3, 5},
      {"a negative 8-bit value stays negative", aftAutoIncShortint, true, 0xFB, 10, 0xFB, 10},
      {"a negative 16-bit value stays negative", aftAutoIncSmallint, true, 0xFFFE, 10, 0xFFFE, 10},
      {"a negative 32-bit value stays negative", aftAutoInc, true, 0xFFFFFFFF, 10, 0xFFFFFFFF, 10},
      {"a negative 64-bit value stays negative", aftAutoIncLargeint, true, ~uint64_t{0}, 10, ~uint64_t{0}, 10},
      {"an unsigned byte is not extended", aftAutoIncByte, true, 0xFB, 10, 0xFB, 251},
      {"an unsigned word is not extended", aftAutoIncWord, true, 0xFFFE, 10, 0xFFFE, 65534},
      {"an unsigned cardinal is not extended", aftAutoIncCardinal, true, 0xFFFFFFFF, 10, 0xFFFFFFFF, 4294967295},
      // Generated values are cut to the field's width.
      {"a byte wraps", aftAutoIncByte, false, 0, 255, 0x00, 256},
      {"a shortint wraps to its lowest", aftAutoIncShortint, false, 0, 127, 0x80, 128},
      {"a largeint takes all 64 bits", aftAutoIncLargeint, false, 0, 0x123456789, 0x12345678A, 0x12345678A},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Both managers live on through the loop, so the old definitions and sequence 101 go before
    // the same ids are used again.
    manager_.FieldDefs().Clear();
    sequences_.SequenceDefs().Clear();
    Define({{u"name", aftString, 10}, {u"id", test.type}});
    sequences_.Add(101, test.last);
    if (test.given) Give(1, test.value);
    manager_.ApplyAutoIncValuesToRecordBuffer(session_, record_.data());
    EXPECT_FALSE(IsFieldNull(record_.data(), 1));
    EXPECT_TRUE(IsFieldNull(record_.data(), 0));
    EXPECT_EQ(Stored(1), test.stored);
    EXPECT_EQ(sequences_.Sequence(101).LastValue(), test.last_after);
  }
}

TEST_F(FieldManagerTest, NextRowAfterAGivenValueContinuesFromIt) {
  Define({{u"id", aftAutoIncInteger}, {u"n", aftInteger}, {u"other", aftAutoIncInteger}});
  sequences_.Add(100, 5);
  sequences_.Add(102, 0);
  Give(0, 100);
  manager_.ApplyAutoIncValuesToRecordBuffer(session_, record_.data());
  // The given 100 moves sequence 100 alone; sequence 102 advances on its own from 0 to 1.
  EXPECT_EQ(Stored(2), 1u);
  EXPECT_TRUE(IsFieldNull(record_.data(), 1));
  // With the flags set to null again, the old bytes no longer count as given values, and the first
  // field gets 100 + 1.
  for (int32_t i = 0; i < 3; ++i) SetFieldNull(record_.data(), i, true);
  manager_.ApplyAutoIncValuesToRecordBuffer(session_, record_.data());
  EXPECT_EQ(Stored(0), 101u);
  EXPECT_EQ(sequences_.SessionLastValue(session_, 100), 101);
  EXPECT_EQ(Stored(2), 2u);
}

TEST_F(FieldManagerTest, RowsOfTablesWithoutAutoIncPassUnchanged) {
  Define({{u"a", aftInteger}, {u"b", aftString, 10}});
  Give(0, 7);
  // Comparing the whole buffer covers the null flags and the bytes of the null string as well.
  const std::vector<uint8_t> before = record_;
  manager_.ApplyAutoIncValuesToRecordBuffer(session_, record_.data());
  EXPECT_EQ(record_, before);
}

TEST_F(FieldManagerTest, DefinitionsTravelInTheStreamFormOfTheEngineVersion) {
  Define({{u"a", aftInteger}, {u"b", aftString, 10}});
  // The version in force at the moment of saving decides the form, so it is set before each save.
  manager_.SetEngineVersion(2.0);
  TMemoryStream old_form;
  manager_.SaveToStream(old_form);
  manager_.SetEngineVersion(6.0);
  TMemoryStream new_form;
  manager_.SaveToStream(new_form);
  // The varchar's compression items came with a later version.
  EXPECT_LT(old_form.GetSize(), new_form.GetSize());
  TVLRBaseFieldManager loaded(nullptr, &sequences_);
  // The reader must be set to the version the stream was written with before it loads.
  loaded.SetEngineVersion(2.0);
  old_form.SetPosition(0);
  loaded.LoadFromStream(old_form);
  ASSERT_EQ(loaded.FieldDefs().Count(), 2);
  EXPECT_EQ(loaded.FieldDefs().GetDef(1)->Name(), u"b");
}

}  // namespace
}  // namespace vlr::tables_test
