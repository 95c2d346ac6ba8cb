#include "cli/listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/scripted_edit.h"
#include "console/cp437.h"
#include "miners/field_table.h"
#include "playerfile/host_errors.h"
#include "playerfile/named_file.h"
#include "playerfile/record_lock.h"

namespace cli {

namespace {

using playerfile::PlayerRecord;

// Large reads, each a whole number of records.
constexpr std::size_t RecordsARead = 690;

using console::cp437::GlyphBytes;

// The screen glyph of every byte in UTF-8, whatever the locale: the listing
// is data for other programs.
const console::cp437::GlyphTable& ListedGlyphs() {
  return console::cp437::Glyphs(console::Codeset::Utf8);
}

constexpr std::size_t LongestLine = LongestListingLine;

// The longest line of the JSON listing: the line's text, each character
// perhaps escaped, and the keys.
constexpr std::size_t LongestJsonLine = 2 * LongestLine + 256;

// A line put together in place, then appended to the output at once.
class LineWriter {
 public:
  template <typename Integer>
  void Number(Integer value) {
    at_ = std::to_chars(at_, line_.data() + line_.size(), value).ptr;
  }
  void Glyphs(std::string_view characters) {
    const console::cp437::GlyphTable& glyphs = ListedGlyphs();
    // A local position: the bytes written could otherwise alias the member.
    char* at = at_;
    for (const char c : characters) {
      // All of a glyph's room goes, in one fixed-size copy; the line moves
      // on by the glyph's own length (the line has room behind its longest
      // content).
      const GlyphBytes& glyph = glyphs[static_cast<std::uint8_t>(c)];
      std::memcpy(at, glyph.Bytes, sizeof glyph.Bytes);
      at += glyph.Size;
    }
    at_ = at;
  }
  // The glyphs as the inside of a JSON string. The screen's glyphs hold no
  // control character, so only a quote and a backslash need escaping.
  void JsonGlyphs(std::string_view characters) {
    const console::cp437::GlyphTable& glyphs = ListedGlyphs();
    char* at = at_;
    for (const char c : characters) {
      if (c == '"' || c == '\\') {
        *at++ = '\\';
        *at++ = c;
        continue;
      }
      const GlyphBytes& glyph = glyphs[static_cast<std::uint8_t>(c)];
      std::memcpy(at, glyph.Bytes, sizeof glyph.Bytes);
      at += glyph.Size;
    }
    at_ = at;
  }
  // The program's own text, as it is.
  void Literal(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Char(char c) { *at_++ = c; }
  std::string_view Text() const {
    return {line_.data(), static_cast<std::size_t>(at_ - line_.data())};
  }

 private:
  std::array<char, LongestJsonLine + sizeof(GlyphBytes::Bytes)> line_;
  char* at_ = line_.data();
};

void WriteField(LineWriter& line, const PlayerRecord& record, const miners::FieldMeaning& field) {
  if (field.Kind == miners::ValueKind::Text) {
    line.Glyphs(miners::ShownText(record, field));
  } else {
    line.Number(miners::ShownNumber(record, field));
  }
}

RunFailure HostFailure(int hostError,
                       std::source_location where = std::source_location::current()) {
  return {playerfile::FailureCodeForHostError(hostError), where, hostError};
}

// The records a read of `bytes` from `offset` touches.
playerfile::RecordSpan TouchedBy(std::int64_t offset, std::size_t bytes) {
  const auto size = static_cast<std::int64_t>(PlayerRecord::Size);
  const std::int64_t first = offset / size;
  const std::int64_t end = (offset + static_cast<std::int64_t>(bytes) + size - 1) / size;
  return {first, end - first};
}

// Every whole record of the file, from the start, to `visit(player, record,
// more)` until it sets `more` to false or returns a failure; then the file
// is let go. `opened` runs once the file has proved readable (a directory,
// say, fails its first read). `records`: the whole records read. A file
// that can be sought is read a chunk at a time under shared locks on the
// chunk's records, waited for as a batch waits, so that no record a writer
// that locks is writing is listed half written; a pipe or a FIFO is read
// front to back as it comes. `refused`: what stayed locked, when that ends
// the listing. Only the first `wanted` records are read (and locked).
template <typename Opened, typename Visit>
std::optional<RunFailure> ReadRecords(playerfile::FileOps& files, const std::string& fileName,
                                      std::int64_t wanted, std::int64_t& records,
                                      std::string& refused, Opened opened, Visit visit,
                                      std::size_t* partialBytes = nullptr) {
  constexpr auto Size = static_cast<std::int64_t>(PlayerRecord::Size);
  const std::int64_t end = wanted > std::numeric_limits<std::int64_t>::max() / Size
                               ? std::numeric_limits<std::int64_t>::max()
                               : wanted * Size;
  records = 0;
  playerfile::NamedFile file(files, fileName, playerfile::Access::ReadOnly);
  if (const int error = file.Open(false, true); error != 0) return HostFailure(error);
  const int fd = file.Handle();

  std::vector<std::uint8_t> chunk(RecordsARead * PlayerRecord::Size);
  std::size_t held = 0;     // bytes at the front of the chunk, not yet listed
  std::int64_t offset = 0;  // where the next read starts in the file
  bool first = true;
  PlayerRecord record;
  for (bool more = true; more && offset < end;) {
    const auto room =
        static_cast<std::size_t>(std::min<std::int64_t>(chunk.size() - held, end - offset));
    const playerfile::RecordSpan span = TouchedBy(offset, room);
    bool locked = false;
    if (file.Seekable()) {
      playerfile::LockPauses pauses(playerfile::SleepingLockWait(),
                                    std::chrono::seconds(LockWaitSeconds));
      const playerfile::LockResult lock = playerfile::HoldRecords(
          file, span, playerfile::LockKind::Shared, pauses, playerfile::Follow::Never);
      if (lock.What == playerfile::LockOutcome::TimedOut) {
        refused = ErrorLine(fileName + ": " + LockRefusal(lock, "the listing stops there"));
        return std::nullopt;
      }
      locked = lock.What == playerfile::LockOutcome::Held;
    }
    const playerfile::FileResult read = files.Read(fd, chunk.data() + held, room);
    if (locked) playerfile::ReleaseRecords(file, span);
    if (read.Error != 0) return HostFailure(read.Error);
    if (first) opened();
    first = false;
    if (read.Value == 0) break;  // the end; what is held is a partial record
    held += static_cast<std::size_t>(read.Value);
    offset += read.Value;
    const std::size_t whole = held - held % PlayerRecord::Size;
    for (std::size_t at = 0; at < whole && more; at += PlayerRecord::Size) {
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), PlayerRecord::Size,
                  record.Bytes.begin());
      const std::optional<RunFailure> failure = visit(records++, record, more);
      if (failure) return failure;
    }
    // A read may end inside a record: its first part waits for the rest.
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    held -= whole;
  }
  // Read to the end (a visit that wants no more has left already).
  if (partialBytes != nullptr) *partialBytes = held;

  if (const int error = file.Close(); error != 0) return HostFailure(error);
  return std::nullopt;
}

}  // namespace

std::string ListingHeader() {
  std::string header = "player";
  for (const miners::FieldMeaning& field : miners::Fields) {
    header += '\t';
    header += field.Column;
  }
  header += '\n';
  return header;
}

void AppendListingLine(std::string& out, std::int64_t player, const PlayerRecord& record) {
  LineWriter line;
  line.Number(player);
  for (const miners::FieldMeaning& field : miners::Fields) {
    line.Char('\t');
    WriteField(line, record, field);
  }
  line.Char('\n');
  out += line.Text();
}

void AppendListingJson(std::string& out, std::int64_t player, const PlayerRecord& record) {
  // Each column's key as it stands in the line, made once.
  static const std::array<std::string, miners::Fields.size()> keys = [] {
    std::array<std::string, miners::Fields.size()> made;
    for (std::size_t i = 0; i < made.size(); ++i) {
      made[i] = ",\"" + std::string(miners::Fields[i].Column) + "\":";
    }
    return made;
  }();
  // Put together in place, as a line of the listing is: a listing of
  // thousands of players goes through here.
  LineWriter line;
  line.Literal("{\"player\":");
  line.Number(player);
  for (std::size_t i = 0; i < miners::Fields.size(); ++i) {
    const miners::FieldMeaning& field = miners::Fields[i];
    line.Literal(keys[i]);
    if (field.Kind == miners::ValueKind::Text) {
      line.Char('"');
      line.JsonGlyphs(miners::ShownText(record, field));
      line.Char('"');
    } else {
      line.Number(miners::ShownNumber(record, field));
    }
  }
  line.Literal("}\n");
  out += line.Text();
}

void AppendJsonValue(JsonLine& line, std::string_view key, const PlayerRecord& record,
                     const miners::FieldMeaning& field) {
  if (field.Kind != miners::ValueKind::Text) {
    line.Number(key, miners::ShownNumber(record, field));
    return;
  }
  LineWriter glyphs;
  glyphs.Glyphs(miners::ShownText(record, field));
  line.String(key, glyphs.Text());
}

void AppendListing(std::string& out, std::int64_t player, const PlayerRecord& record,
                   ListingForm form) {
  if (form == ListingForm::Json) {
    AppendListingJson(out, player, record);
  } else {
    AppendListingLine(out, player, record);
  }
}

ListingEnd VisitRecords(playerfile::FileOps& files, const std::string& fileName,
                        const RecordVisit& visit, std::size_t& partialBytes, std::int64_t most) {
  std::int64_t records = 0;
  partialBytes = 0;
  ListingEnd end;
  end.Failure = ReadRecords(
      files, fileName, most, records, end.Refused, [] {},
      [&](std::int64_t player, const PlayerRecord& record,
          bool& /*more*/) -> std::optional<RunFailure> {
        visit(player, record);
        return std::nullopt;
      },
      &partialBytes);
  return end;
}

bool ListedAs(const PlayerRecord& record, const miners::FieldMeaning& field,
              std::string_view text) {
  if (field.Kind != miners::ValueKind::Text) {
    std::array<char, 16> number;
    const char* end = std::to_chars(number.data(), number.data() + number.size(),
                                    miners::ShownNumber(record, field))
                          .ptr;
    return text == std::string_view(number.data(), static_cast<std::size_t>(end - number.data()));
  }
  const console::cp437::GlyphTable& glyphs = ListedGlyphs();
  std::size_t at = 0;
  for (const char c : miners::ShownText(record, field)) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Printable ASCII is its own glyph, and most of any name.
    if (byte >= 0x20 && byte < 0x7F) {
      if (at == text.size() || text[at] != c) return false;
      ++at;
      continue;
    }
    const std::string_view glyph = glyphs[byte].View();
    if (text.substr(at, glyph.size()) != glyph) return false;
    at += glyph.size();
  }
  return at == text.size();
}

// The header once the file has proved readable (JSON Lines have none), then
// the line of every player `listed` takes; `partialBytes` as for ListPlayers.
template <typename Listed>
PlayerListing ListPlayersWhere(playerfile::FileOps& files, const std::string& fileName,
                               OutputStream& out, ListingForm form, std::size_t* partialBytes,
                               Listed listed) {
  PlayerListing listing;
  listing.Failure = ReadRecords(
      files, fileName, std::numeric_limits<std::int64_t>::max(), listing.Records, listing.Refused,
      [&] {
        if (form == ListingForm::Tabs) out.Write(ListingHeader());
      },
      [&](std::int64_t player, const PlayerRecord& record,
          bool& /*more*/) -> std::optional<RunFailure> {
        if (!listed(record)) return std::nullopt;
        listing.Found = true;
        AppendListing(out.Buffer(), player, record, form);
        out.Commit();
        if (out.Error() != 0) return HostFailure(out.Error());
        return std::nullopt;
      },
      partialBytes);
  if (!listing.Failure && listing.Refused.empty() && !out.Flush()) {
    listing.Failure = HostFailure(out.Error());
  }
  return listing;
}

ListingEnd ListPlayers(playerfile::FileOps& files, const std::string& fileName, OutputStream& out,
                       ListingForm form, std::size_t* partialBytes) {
  const PlayerListing listing = ListPlayersWhere(files, fileName, out, form, partialBytes,
                                                 [](const PlayerRecord&) { return true; });
  return {listing.Failure, listing.Refused};
}

PlayerListing ListPlayer(playerfile::FileOps& files, const std::string& fileName,
                         std::int64_t player, OutputStream& out, ListingForm form) {
  PlayerListing listing;
  // Nothing behind the player is read, nor waited for.
  listing.Failure = ReadRecords(
      files, fileName, player + 1, listing.Records, listing.Refused, [] {},
      [&](std::int64_t at, const PlayerRecord& record, bool& more) -> std::optional<RunFailure> {
        if (at != player) return std::nullopt;
        // Nothing to read behind it.
        more = false;
        listing.Found = true;
        if (form == ListingForm::Tabs) out.Write(ListingHeader());
        AppendListing(out.Buffer(), player, record, form);
        return std::nullopt;
      });
  if (!listing.Failure && listing.Refused.empty() && listing.Found && !out.Flush()) {
    listing.Failure = HostFailure(out.Error());
  }
  return listing;
}

PlayerListing ListMatchingPlayers(playerfile::FileOps& files, const std::string& fileName,
                                  const miners::MinerSearch& search, OutputStream& out,
                                  ListingForm form, std::size_t* partialBytes) {
  return ListPlayersWhere(files, fileName, out, form, partialBytes,
                          [&](const PlayerRecord& record) { return search.Finds(record); });
}

}  // namespace cli
