// An arbitrary table applied with --apply to a player file of a few records
// in memory (any bytes in its names, as the game or another writer left
// them). A table comes from a spreadsheet or a script, so whatever it
// holds: every error is one line of standard error naming the table and a
// line, with no control character in it; the changes' table holds no
// control character but its tabs and line ends; a table with errors
// changes nothing; one without changes only the bytes of settable fields,
// and listed, the file then shows what the changes say.
//
// Input: the first byte picks the file's records (the low bit: hostile
// names), the rest is the table.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apply_in_memory.h"
#include "cli/scripted_edit.h"
#include "miners/field_table.h"
#include "playerfile/player_record.h"
#include "playerfile/power_loss_file_ops.h"

namespace {

using playerfile::PlayerRecord;
using Bytes = playerfile::testing::PowerLossFileOps::Bytes;

constexpr int Records = 5;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  fuzzing::Fail("change table", what, detail);
}

Bytes PlayerFile(bool hostile) {
  Bytes file;
  for (int i = 0; i < Records; ++i) {
    PlayerRecord record;
    record.Bytes.fill(static_cast<std::uint8_t>(hostile ? 0x1B + i : 'a' + i));
    record.SetFirstName(hostile ? std::string_view("\x1b]0;x\a\r\n\t\xff\x00", 11) : "Ada");
    record.SetLastName("Stone");
    if (hostile) record.Bytes[playerfile::LayoutOf(playerfile::FieldId::LastName).Offset] = 255;
    record.SetGold(hostile && i == 0 ? -2147483647 - 1 : 1000 + i);
    record.SetTurnsUsed(static_cast<std::int16_t>(i));
    record.SetSlot(static_cast<std::int16_t>(hostile ? 7 - i : i));
    record.SetLastPlayed("03/14/1994");
    file.insert(file.end(), record.Bytes.begin(), record.Bytes.end());
  }
  file.push_back(0x42);  // a trailing partial record, never touched
  return file;
}

// No control character but those allowed.
void CheckPrintable(std::string_view text, std::string_view allowed, const char* what) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string_view::npos) {
      Fail(what, text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes before = PlayerFile((data[0] & 1) != 0);
  const std::string table(reinterpret_cast<const char*>(data + 1), size - 1);

  playerfile::testing::PowerLossFileOps files(before);
  const cli::EditOutcome outcome = fuzzing::ApplyInMemory(files, table, "change table");
  CheckPrintable(outcome.Errors, "\n", "an error line with a control character");
  CheckPrintable(outcome.Changes, "\t\n", "a change with a control character");
  std::size_t lines = 0;
  for (std::size_t at = 0; at < outcome.Errors.size(); ++lines) {
    const std::size_t end = outcome.Errors.find('\n', at);
    if (end == std::string::npos) Fail("an error without a line end", outcome.Errors);
    if (!std::string_view(outcome.Errors).substr(at).starts_with("playeredit: t.tsv")) {
      Fail("an error that does not name the table", outcome.Errors);
    }
    at = end + 1;
  }
  if (lines > cli::MostErrors + 1) Fail("more errors than are told", outcome.Errors);

  if (outcome.Status != 0) {
    if (outcome.Status != 65) Fail("a status other than 0 and 65", outcome.Errors);
    if (outcome.Errors.empty()) Fail("an error status with nothing told", "");
    if (files.Cached != before) Fail("a table with errors changed the file", outcome.Errors);
    return 0;
  }
  if (!outcome.Errors.empty()) Fail("errors told for a table applied", outcome.Errors);
  if (!outcome.Changes.starts_with(cli::ChangesHeader)) Fail("no header", outcome.Changes);
  if (files.Cached.size() != before.size()) Fail("the file's size changed", "");
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (files.Cached[i] == before[i]) continue;
    if (i >= Records * PlayerRecord::Size) Fail("the partial record changed", "");
    const std::size_t within = i % PlayerRecord::Size;
    bool settable = false;
    for (const miners::FieldMeaning& field : miners::Fields) {
      const playerfile::FieldLayout& layout = playerfile::LayoutOf(field.Id);
      settable = settable || (field.Settable && within >= layout.Offset &&
                              within < layout.Offset + layout.Size);
    }
    if (!settable) Fail("a byte outside the settable fields changed", outcome.Changes);
  }
  // No change told, nothing written; and the other way round.
  const bool told = outcome.Changes.size() > cli::ChangesHeader.size();
  if (told != (files.Cached != before)) Fail("the changes told are not what was done", "");
  return 0;
}
