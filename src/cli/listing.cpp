#include "cli/listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "editor/field_table.h"
#include "playerfile/host_errors.h"

namespace cli {

namespace {

using playerfile::PlayerRecord;

// Large reads, each a whole number of records.
constexpr std::size_t RecordsARead = 690;

// The screen glyph of every byte in UTF-8, looked up once: a listing of
// thousands of players goes through it for every character of a name.
struct GlyphBytes {
  std::array<char, 4> Bytes{};
  std::uint8_t Size = 0;
};

const std::array<GlyphBytes, 256>& GlyphTable() {
  static const std::array<GlyphBytes, 256> table = [] {
    std::array<GlyphBytes, 256> glyphs{};
    for (std::size_t b = 0; b < glyphs.size(); ++b) {
      const std::string_view glyph = console::cp437::Glyph(static_cast<std::uint8_t>(b));
      std::copy_n(glyph.begin(), std::min(glyph.size(), glyphs[b].Bytes.size()),
                  glyphs[b].Bytes.begin());
      glyphs[b].Size = static_cast<std::uint8_t>(glyph.size());
    }
    return glyphs;
  }();
  return table;
}

// The longest line there can be: the player number, 11 tabs, the names and
// the date at their capacity in glyphs of at most four bytes, the numbers
// at their widest, the line end.
constexpr std::size_t LongestLine =
    20 + 11 +
    sizeof(GlyphBytes::Bytes) * (2 * PlayerRecord::NameCapacity + PlayerRecord::DateCapacity) +
    3 * 11 + 5 * 6 + 1;

// A line put together in place, then appended to the output at once.
class LineWriter {
 public:
  template <typename Integer>
  void Number(Integer value) {
    at_ = std::to_chars(at_, line_.data() + line_.size(), value).ptr;
  }
  void Glyphs(std::string_view characters) {
    const std::array<GlyphBytes, 256>& glyphs = GlyphTable();
    // A local position: the bytes written could otherwise alias the member.
    char* at = at_;
    for (const char c : characters) {
      // All four bytes go, in one fixed-size copy; the line moves on by the
      // glyph's own length (the line has room behind its longest content).
      const GlyphBytes& glyph = glyphs[static_cast<std::uint8_t>(c)];
      std::memcpy(at, glyph.Bytes.data(), glyph.Bytes.size());
      at += glyph.Size;
    }
    at_ = at;
  }
  void Char(char c) { *at_++ = c; }
  std::string_view Text() const {
    return {line_.data(), static_cast<std::size_t>(at_ - line_.data())};
  }

 private:
  std::array<char, LongestLine + sizeof(GlyphBytes::Bytes)> line_;
  char* at_ = line_.data();
};

void WriteField(LineWriter& line, const PlayerRecord& record, const editor::FieldMeaning& field) {
  if (field.Kind == editor::ValueKind::Text) {
    line.Glyphs(editor::ShownText(record, field));
  } else {
    line.Number(editor::ShownNumber(record, field));
  }
}

ListingFailure HostFailure(int hostError,
                           std::source_location where = std::source_location::current()) {
  return {playerfile::FailureCodeForHostError(hostError), where};
}

}  // namespace

std::string ListingHeader() {
  std::string header = "player";
  for (const editor::FieldMeaning& field : editor::Fields) {
    header += '\t';
    header += field.Column;
  }
  header += '\n';
  return header;
}

void AppendListingLine(std::string& out, std::int64_t player, const PlayerRecord& record) {
  LineWriter line;
  line.Number(player);
  for (const editor::FieldMeaning& field : editor::Fields) {
    line.Char('\t');
    WriteField(line, record, field);
  }
  line.Char('\n');
  out += line.Text();
}

std::optional<ListingFailure> ListPlayers(playerfile::FileOps& files, const std::string& fileName,
                                          OutputStream& out) {
  const playerfile::FileResult opened = files.Open(fileName.c_str(), playerfile::Access::ReadOnly);
  if (opened.Error != 0) return HostFailure(opened.Error);
  const int fd = static_cast<int>(opened.Value);
  // The file is let go on every way out; only the close of a listing that
  // went to the end can still make it fail.
  const auto stop = [&](ListingFailure failure) {
    files.Close(fd);
    return failure;
  };

  std::vector<std::uint8_t> chunk(RecordsARead * PlayerRecord::Size);
  std::size_t held = 0;  // bytes at the front of the chunk, not yet listed
  std::int64_t offset = 0;
  std::int64_t player = 0;
  PlayerRecord record;
  for (;;) {
    const playerfile::FileResult read =
        files.ReadAt(fd, chunk.data() + held, chunk.size() - held, offset);
    if (read.Error != 0) return stop(HostFailure(read.Error));
    // The header once the file has proved readable: a directory, say, gets
    // the report alone.
    if (offset == 0) out.Write(ListingHeader());
    if (read.Value == 0) break;  // the end; what is held is a partial record
    held += static_cast<std::size_t>(read.Value);
    offset += read.Value;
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
    held -= whole;
    if (out.Error() != 0) return stop(HostFailure(out.Error()));
  }

  if (!out.Flush()) return stop(HostFailure(out.Error()));
  const playerfile::FileResult closed = files.Close(fd);
  if (closed.Error != 0) return HostFailure(closed.Error);
  return std::nullopt;
}

}  // namespace cli
