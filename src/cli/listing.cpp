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
#include "playerfile/record_reader.h"

namespace cli {

namespace {

using playerfile::PlayerRecord;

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
  return {playerfile::FailureCodeForHostError(hostError), where, hostError, {}};
}

// Every whole record of the file, from the start, to `visit(player, record,
// more)` until it sets `more` to false or returns a failure, read as
// playerfile::ReadRecordsShared reads, each lock waited for as a batch
// waits. `records`: the whole records read; `refused`: what stayed locked,
// when that ends the listing. Only the first `wanted` records are read (and
// locked).
template <typename Opened, typename Visit>
std::optional<RunFailure> ReadRecords(playerfile::FileOps& files, const std::string& fileName,
                                      std::int64_t wanted, std::int64_t& records,
                                      std::string& refused, Opened opened, Visit visit,
                                      std::size_t* partialBytes = nullptr) {
  std::optional<RunFailure> failure;
  const playerfile::RecordsRead read =
      playerfile::ReadRecordsShared(files, fileName, wanted, std::chrono::seconds(LockWaitSeconds),
                                    opened, [&](std::int64_t player, const PlayerRecord& record) {
                                      bool more = true;
                                      failure = visit(player, record, more);
                                      return more && !failure;
                                    });
  records = read.Records;
  if (failure) return failure;
  if (read.Refused) {
    refused = ErrorLine(fileName + ": " + LockRefusal(*read.Refused, "the listing stops there"));
    return std::nullopt;
  }
  if (read.Error != 0) return HostFailure(read.Error);
  if (partialBytes != nullptr) *partialBytes = read.PartialBytes;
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
