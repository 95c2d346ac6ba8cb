// A value for each settable field, given as --set or a table gives it:
// every range's edges, the "$" forms, a sign before "$", the extremes of
// Turns Left, and texts at and past capacity. An accepted value stores
// exactly the bytes the editor's command stores for the same typed line; a
// refused one says why, and the editor refuses it too, unless the row says
// how the editor's line input reads it otherwise.

#include "miners/field_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "cli/accents.h"
#include "console/console.h"
#include "console/fake_host.h"
#include "editor/field_edit.h"
#include "editor/player_image.h"
#include "miners/field_table.h"

namespace cli {

using miners::FieldValue;
using miners::HoldsValue;
using miners::ReadFieldValue;
using miners::StoreValue;
namespace {

using editor::testing::Bytes;
using editor::testing::LittleEndian;
using editor::testing::ShortStringBytes;
using playerfile::PlayerRecord;

// What the editor's command does with the same line typed at its prompt.
enum class Editor {
  Same,       // stores the same bytes
  Stops106,   // stops with run-time error 106, storing nothing
  Stops201,   // stops with run-time error 201, storing nothing
  ReadsMore,  // its line input takes the line otherwise (see the row's name)
  NoCommand,  // the field has no command (the names)
};

struct ValueCase {
  const char* Name;
  const char* Column;
  std::string Given;  // as --set or a table cell gives it: UTF-8
  // Accepted: the field's bytes from its start (a number's bytes; a text's
  // length byte and characters); refused: none, and the message.
  std::optional<Bytes> Stored;
  std::string Error;
  Editor ByEditor;
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.Name; }
};

ValueCase Number(const char* name, const char* column, std::string given, std::int64_t stored,
                 std::size_t size) {
  return {name, column, std::move(given), LittleEndian(stored, size), "", Editor::Same};
}
ValueCase Text(const char* name, const char* column, std::string given, std::string_view bytes,
               Editor byEditor = Editor::Same) {
  return {name, column, std::move(given), ShortStringBytes(bytes), "", byEditor};
}
ValueCase Refused(const char* name, const char* column, std::string given, std::string error,
                  Editor byEditor) {
  return {name, column, std::move(given), std::nullopt, std::move(error), byEditor};
}

// A record whose strings have other bytes behind their values, which must
// stay.
PlayerRecord Base() {
  const Bytes image = editor::testing::RecordImage(editor::testing::SampleMiner(1));
  PlayerRecord record;
  std::copy(image.begin(), image.end(), record.Bytes.begin());
  return record;
}

// The editor's command for the field run on the record with `keys` typed;
// the status it stops with, 0 when it does not.
int RunEditorCommand(const miners::FieldMeaning& field, const std::string& keys,
                     PlayerRecord& record) {
  console::testing_support::FakeHost host;
  console::Console console(host);
  host.Type(keys + "\r");
  try {
    editor::ApplyFieldEdit(field.Command, record, console);
  } catch (const console::testing_support::ExitCalled& exit) {
    return exit.Status;
  }
  return 0;
}

class FieldValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FieldValueTest, StoresWhatTheEditorStoresOrSaysWhy) {
  const ValueCase& c = GetParam();
  const miners::FieldMeaning* field = miners::FieldForColumn(c.Column);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->Settable);
  const playerfile::FieldLayout& layout = playerfile::LayoutOf(field->Id);
  const std::variant<FieldValue, std::string> read = ReadFieldValue(*field, c.Given);

  PlayerRecord scripted = Base();
  if (c.Stored) {
    ASSERT_TRUE(std::holds_alternative<FieldValue>(read)) << std::get<std::string>(read);
    StoreValue(scripted, *field, std::get<FieldValue>(read));
    PlayerRecord expected = Base();
    std::copy(c.Stored->begin(), c.Stored->end(), expected.Bytes.begin() + layout.Offset);
    EXPECT_EQ(scripted, expected) << "only the field's own bytes, and these";
    EXPECT_TRUE(HoldsValue(scripted, *field, std::get<FieldValue>(read)));
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << "accepted, not refused";
    EXPECT_EQ(std::get<std::string>(read), c.Error);
  }

  if (c.ByEditor == Editor::NoCommand || c.ByEditor == Editor::ReadsMore) return;
  // The same line typed at the editor's prompt: a text as its code page 437
  // bytes, as the keyboard gives them.
  const std::string keys = field->Kind == miners::ValueKind::Text && c.Stored
                               ? std::string(c.Stored->begin() + 1, c.Stored->end())
                               : c.Given;
  PlayerRecord edited = Base();
  const int status = RunEditorCommand(*field, keys, edited);
  switch (c.ByEditor) {
    case Editor::Same:
      EXPECT_EQ(status, 0);
      EXPECT_EQ(edited, scripted) << "the editor stores other bytes";
      break;
    case Editor::Stops106:
      EXPECT_EQ(status, 106);
      break;
    case Editor::Stops201:
      EXPECT_EQ(status, 201);
      break;
    default:
      break;
  }
}

const std::string ThirtyOne(31, 'x');
const std::string Thirty(30, 'x');
using testing::Accents;

INSTANTIATE_TEST_SUITE_P(
    Amounts, FieldValueTest,
    ::testing::Values(
        Number("GoldZero", "gold", "0", 0, 4),
        Number("GoldHighestDecimal", "gold", "2147483647", 2147483647, 4),
        Number("GoldLowestDecimal", "gold", "-2147483647", -2147483647, 4),
        Refused(
            "GoldPastTheHighest", "gold", "2147483648",
            "'2147483648' is out of range: -2147483647 to 2147483647 ($80000000 for -2147483648)",
            Editor::Stops106),
        Refused(
            "GoldLowestOnlyInHex", "gold", "-2147483648",
            "'-2147483648' is out of range: -2147483647 to 2147483647 ($80000000 for -2147483648)",
            Editor::Stops106),
        Number("GoldAllOnesIsMinusOne", "gold", "$FFFFFFFF", -1, 4),
        Number("GoldLowestInHex", "gold", "-$80000000", -2147483648LL, 4),
        Number("GoldMinusAllOnesIsOne", "gold", "-$FFFFFFFF", 1, 4),
        Number("GoldPlusBeforeDollar", "gold", "+$10", 16, 4),
        Number("GoldLowerCaseHex", "gold", "$1f", 31, 4), Number("GoldPlus", "gold", "+5", 5, 4),
        Refused(
            "GoldHexPastThirtyTwoBits", "gold", "$123456789",
            "'$123456789' is out of range: -2147483647 to 2147483647 ($80000000 for -2147483648)",
            Editor::Stops106),
        Refused("GoldSignAfterDollar", "gold", "$-1", "'$-1' is not a number", Editor::Stops106),
        Refused("GoldDollarAlone", "gold", "$", "'$' is not a number", Editor::Stops106),
        Refused("GoldSignAlone", "gold", "-", "'-' is not a number", Editor::Stops106),
        Refused("GoldTwoSigns", "gold", "+-5", "'+-5' is not a number", Editor::Stops106),
        Refused("GoldTrailingLetters", "gold", "12x", "'12x' is not a number", Editor::Stops106),
        Refused("GoldFraction", "gold", "1.5", "'1.5' is not a number", Editor::Stops106),
        Refused("GoldThousandsSeparator", "gold", "1,000", "'1,000' is not a number",
                Editor::Stops106),
        // The prompt passes over blanks before the number and leaves what
        // follows it unread: given here, they would be dropped unseen.
        Refused("GoldBlankBefore", "gold", " 12", "' 12' is not a number", Editor::ReadsMore),
        Refused("GoldBlankAfter", "gold", "12 ", "'12 ' is not a number", Editor::ReadsMore),
        // The prompt waits for a line with a number on it.
        Refused("GoldEmpty", "gold", "", "a number is needed", Editor::ReadsMore),
        Number("GoldThirtyTwoCharacters", "gold", std::string(31, '0') + "1", 1, 4),
        // The prompt reads 32 characters of it and drops the rest: 0.
        Refused("GoldThirtyThreeCharacters", "gold", std::string(32, '0') + "1",
                "'" + std::string(32, '0') + "1' is longer than the 32 characters of a number",
                Editor::ReadsMore),
        Number("CoinsOnHandNegative", "coins_on_hand", "-250", -250, 4),
        Number("CoinsInBankHighestInHex", "coins_in_bank", "$7FFFFFFF", 2147483647, 4)),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Counts, FieldValueTest,
    ::testing::Values(Number("LaborersHighest", "laborers", "32767", 32767, 2),
                      Number("LaborersLowest", "laborers", "-32768", -32768, 2),
                      Refused("LaborersPastTheHighest", "laborers", "32768",
                              "'32768' is out of range: -32768 to 32767", Editor::Stops201),
                      Refused("LaborersPastTheLowest", "laborers", "-32769",
                              "'-32769' is out of range: -32768 to 32767", Editor::Stops201),
                      Number("LaborersHighestInHex", "laborers", "$7FFF", 32767, 2),
                      Refused("LaborersPastTheHighestInHex", "laborers", "$8000",
                              "'$8000' is out of range: -32768 to 32767", Editor::Stops201),
                      Number("LaborersAllOnesIsMinusOne", "laborers", "$FFFFFFFF", -1, 2),
                      // Past 32 bits: still a number, only out of range.
                      Refused("LaborersPastThirtyTwoBits", "laborers", "99999999999",
                              "'99999999999' is out of range: -32768 to 32767", Editor::Stops106),
                      Refused("LaborersNotANumber", "laborers", "ten", "'ten' is not a number",
                              Editor::Stops106),
                      Number("CartsZero", "carts", "0", 0, 2),
                      Number("MinesNegative", "mines", "-1", -1, 2),
                      Refused("MinesPastTheHighest", "mines", "99999",
                              "'99999' is out of range: -32768 to 32767", Editor::Stops201)),
    [](const auto& info) { return std::string(info.param.Name); });

// Turns Left is stored as the turns used, 10 - the value in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    TurnsLeft, FieldValueTest,
    ::testing::Values(Number("Ten", "turns_left", "10", 0, 2),
                      Number("Fifteen", "turns_left", "15", -5, 2),
                      Number("Zero", "turns_left", "0", 10, 2),
                      Number("Lowest", "turns_left", "-32768", -32758, 2),
                      Number("Highest", "turns_left", "32767", -32757, 2),
                      Number("TenInHex", "turns_left", "$A", 0, 2),
                      Number("LowestInHex", "turns_left", "-$8000", -32758, 2),
                      Refused("PastTheHighest", "turns_left", "32768",
                              "'32768' is out of range: -32768 to 32767", Editor::Stops201),
                      Refused("PastTheLowest", "turns_left", "-32769",
                              "'-32769' is out of range: -32768 to 32767", Editor::Stops201)),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Texts, FieldValueTest,
    ::testing::Values(
        Text("Name", "first_name", "Ann", "Ann", Editor::NoCommand),
        Text("EmptyName", "last_name", "", "", Editor::NoCommand),
        Text("NameAtCapacity", "first_name", Thirty, Thirty, Editor::NoCommand),
        Refused("NamePastCapacity", "first_name", ThirtyOne,
                "'" + ThirtyOne + "' is 31 characters; the field holds 30", Editor::NoCommand),
        // Characters, not bytes, count.
        Text("AccentedNameAtCapacity", "last_name", Accents(30), std::string(30, '\x82'),
             Editor::NoCommand),
        Refused("AccentedNamePastCapacity", "last_name", Accents(31),
                "'" + Accents(31) + "' is 31 characters; the field holds 30", Editor::NoCommand),
        Text("CodePage437Letters", "first_name", "Zo\xC3\xAB M\xC3\xBCller", "Zo\x89 M\x81ller",
             Editor::NoCommand),
        // The listing's glyphs for the bytes below 32 and for 127 stand for
        // those bytes: an escape, a bell, a tab, a house.
        Text("GlyphsOfControlBytes", "first_name",
             "\xE2\x86\x90]0;x\xE2\x80\xA2\xE2\x97\x8B\xE2\x8C\x82", "\x1b]0;x\x07\x09\x7f",
             Editor::NoCommand),
        Text("BlankIsByte32", "first_name", "a b", "a b", Editor::NoCommand),
        Text("NoBreakSpaceIsByte255", "first_name",
             "a\xC2\xA0"
             "b",
             "a\xff"
             "b",
             Editor::NoCommand),
        Refused("RawEscape", "first_name", "a\x1b[2Jb",
                "'a\x1b[2Jb': character 2 is a control character", Editor::NoCommand),
        Refused("RawTab", "last_name", "a\tb", "'a\tb': character 2 is a control character",
                Editor::NoCommand),
        Refused("RawLineEnd", "last_name", "ab\r", "'ab\r': character 3 is a control character",
                Editor::NoCommand),
        Refused("C1Control", "last_name",
                "a\xC2\x9B"
                "b",
                "'a\xC2\x9B"
                "b': character 2 is a control character",
                Editor::NoCommand),
        Refused("NotInTheCodePage", "first_name", "5\xE2\x82\xAC",
                "'5\xE2\x82\xAC': character 2, U+20AC, is not in the game's character set (code "
                "page 437)",
                Editor::NoCommand),
        Refused("NotUtf8", "first_name", "Ren\x82", "'Ren\x82' is not UTF-8 text",
                Editor::NoCommand),
        Text("Date", "date_last_played", "01/02/1993", "01/02/1993"),
        Text("EmptyDate", "date_last_played", "", ""),
        Text("DateWithALetterOfTheCodePage", "date_last_played", "Zo\xC3\xAB 1993", "Zo\x89 1993"),
        // The prompt takes the first ten characters and drops the rest.
        Refused("DatePastCapacity", "date_last_played", "12/31/19999",
                "'12/31/19999' is 11 characters; the field holds 10", Editor::ReadsMore)),
    [](const auto& info) { return std::string(info.param.Name); });

// Values the listing shows alike are no change: a blank for bytes 0, 32
// and 255, a length byte past the capacity as the capacity; numbers as
// shown (Turns Left).
TEST(HoldsValue, ComparesAsTheListingShows) {
  PlayerRecord record = Base();
  const miners::FieldMeaning& first = miners::MeaningOf(playerfile::FieldId::FirstName);
  const miners::FieldMeaning& turns = miners::MeaningOf(playerfile::FieldId::TurnsUsed);
  const auto value = [](const miners::FieldMeaning& field, std::string_view given) {
    return std::get<FieldValue>(ReadFieldValue(field, given));
  };

  record.SetFirstName(std::string("a\0b\xff", 4));
  EXPECT_TRUE(HoldsValue(record, first, value(first, "a b ")));
  EXPECT_TRUE(HoldsValue(record, first, value(first, "a b\xC2\xA0")));
  EXPECT_FALSE(HoldsValue(record, first, value(first, "a b")));
  EXPECT_FALSE(HoldsValue(record, first, value(first, "a_b ")));

  record.SetFirstName(Thirty);
  record.Bytes[playerfile::LayoutOf(playerfile::FieldId::FirstName).Offset] = 200;
  EXPECT_TRUE(HoldsValue(record, first, value(first, Thirty)));

  record.SetTurnsUsed(3);
  EXPECT_TRUE(HoldsValue(record, turns, value(turns, "7")));
  EXPECT_FALSE(HoldsValue(record, turns, value(turns, "3")));
}

}  // namespace
}  // namespace cli
