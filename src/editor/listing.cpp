/*
 * Writes the player file as tab-separated text: a header, then a line for each whole record,
 * numbered from 0. ListPlayers reads the file in large chunks, carries a record split between two
 * reads over to the next one, and has AppendListingLine put each record into the output's buffer.
 * The first failure to open, read, write or close ends the listing and is returned with the place
 * it was noticed; an empty result means the listing went through.
 */
#include "editor/listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "editor/field_edit.h"
#include "playerfile/host_errors.h"

namespace editor {

namespace {

using playerfile::FieldId;
using playerfile::PlayerRecord;

struct Column {
  FieldId Id;
  std::string_view Name;
};

// A column a field, in the record's order.
constexpr std::array<Column, playerfile::RecordLayout.size()> Columns{{
    {FieldId::FirstName, "first_name"},
    {FieldId::LastName, "last_name"},
    {FieldId::Gold, "gold"},
    {FieldId::CoinsOnHand, "coins_on_hand"},
    {FieldId::CoinsInBank, "coins_in_bank"},
    {FieldId::Laborers, "laborers"},
    {FieldId::Carts, "carts"},
    {FieldId::Mines, "mines"},
    {FieldId::TurnsUsed, "turns_left"},
    {FieldId::Slot, "slot"},
    {FieldId::LastPlayed, "date_last_played"},
}};

constexpr bool ColumnsFollowTheLayout() {
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i].Id != playerfile::RecordLayout[i].Id) return false;
  }
  return true;
}
// The header goes by Columns but the lines go by RecordLayout, so a different order would put
// values under the wrong names. Here it stops the build instead.
static_assert(ColumnsFollowTheLayout());

// Large reads, each a whole number of records.
constexpr std::size_t RecordsARead = 690;

void AppendNumber(std::string& out, std::int64_t value) {
  // Room for any 64-bit number, which takes 20 characters at most with its sign, so the
  // conversion's error is not looked at.
  char digits[24];
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, end.ptr);
}

void AppendGlyphs(std::string& out, std::string_view characters) {
  for (const char c : characters) out += console::cp437::Glyph(static_cast<std::uint8_t>(c));
}

void AppendField(std::string& out, const PlayerRecord& record, FieldId id) {
  switch (id) {
    case FieldId::FirstName:
      return AppendGlyphs(out, record.FirstName());
    case FieldId::LastName:
      return AppendGlyphs(out, record.LastName());
    case FieldId::Gold:
      return AppendNumber(out, record.Gold());
    case FieldId::CoinsOnHand:
      return AppendNumber(out, record.CoinsOnHand());
    case FieldId::CoinsInBank:
      return AppendNumber(out, record.CoinsInBank());
    case FieldId::Laborers:
      return AppendNumber(out, record.Laborers());
    case FieldId::Carts:
      return AppendNumber(out, record.Carts());
    case FieldId::Mines:
      return AppendNumber(out, record.Mines());
    case FieldId::TurnsUsed:
      // The record holds the turns used, but the column is turns_left, so the complement is listed
      // and not the stored number.
      return AppendNumber(out, TurnsComplement(record.TurnsUsed()));
    case FieldId::Slot:
      return AppendNumber(out, record.Slot());
    case FieldId::LastPlayed:
      return AppendGlyphs(out, record.LastPlayed());
  }
}

// As a default argument, the location is taken where HostFailure is called, so each failure names
// its own line in ListPlayers and not this one.
ListingFailure HostFailure(int hostError,
                           std::source_location where = std::source_location::current()) {
  return {playerfile::FailureCodeForHostError(hostError), where};
}

}  // namespace

std::string ListingHeader() {
  std::string header = "player";
  for (const Column& column : Columns) {
    header += '\t';
    header += column.Name;
  }
  header += '\n';
  return header;
}

void AppendListingLine(std::string& out, std::int64_t player, const PlayerRecord& record) {
  AppendNumber(out, player);
  for (const playerfile::FieldLayout& field : playerfile::RecordLayout) {
    out += '\t';
    AppendField(out, record, field.Id);
  }
  out += '\n';
}

std::optional<ListingFailure> ListPlayers(playerfile::FileOps& files, const std::string& fileName,
                                          OutputStream& out) {
  const playerfile::FileResult opened = files.Open(fileName.c_str(), playerfile::Access::ReadOnly);
  // Nothing is open yet, so this returns directly and not through stop, which closes the handle.
  if (opened.Error != 0) return HostFailure(opened.Error);
  const int fd = static_cast<int>(opened.Value);
  // The file is let go on every way out; only the close of a listing that
  // went to the end can still make it fail.
  const auto stop = [&](ListingFailure failure) {
    // The result of this close is dropped, so that the failure that ended the listing is the one
    // reported.
    files.Close(fd);
    return failure;
  };

  std::vector<std::uint8_t> chunk(RecordsARead * PlayerRecord::Size);
  std::size_t held = 0;  // bytes at the front of the chunk, not yet listed
  std::int64_t offset = 0;
  std::int64_t player = 0;
  PlayerRecord record;
  for (;;) {
    // Reads in behind the bytes held over. These are always fewer than one record, so there is
    // room left and a read of 0 bytes can only mean the end of the file.
    const playerfile::FileResult read =
        files.ReadAt(fd, chunk.data() + held, chunk.size() - held, offset);
    if (read.Error != 0) return stop(HostFailure(read.Error));
    // The header once the file has proved readable: a directory, say, gets
    // the report alone.
    if (offset == 0) out.Write(ListingHeader());
    // A partial record at the end of the file is left out of the listing without a failure.
    if (read.Value == 0) break;  // the end; what is held is a partial record
    held += static_cast<std::size_t>(read.Value);
    offset += read.Value;
    // Were a record 10 bytes, 25 held would give 20 to list now and 5 to move to the front for the
    // next read.
    const std::size_t whole = held - held % PlayerRecord::Size;
    for (std::size_t at = 0; at < whole; at += PlayerRecord::Size) {
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), PlayerRecord::Size,
                  record.Bytes.begin());
      AppendListingLine(out.Buffer(), player++, record);
      out.Commit();
    }
    // A read may end inside a record: its first part waits for the rest.
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    // Less than one record is left, which the next read counts on for its room.
    held -= whole;
    // Looked at once a chunk, not once a line: a failed write stops the reading here, before the
    // rest of a long file is gone through.
    if (out.Error() != 0) return stop(HostFailure(out.Error()));
  }

  // Lines may still be in the buffer, so a write can fail as late as this; the listing has
  // succeeded only once they are out.
  if (!out.Flush()) return stop(HostFailure(out.Error()));
  const playerfile::FileResult closed = files.Close(fd);
  // Not through stop, which would close the same handle a second time.
  if (closed.Error != 0) return HostFailure(closed.Error);
  return std::nullopt;
}

}  // namespace editor
