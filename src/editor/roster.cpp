#include "editor/roster.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "console/control_codes.h"
#include "console/key_decoder.h"
#include "miners/field_table.h"
#include "miners/miner_scan.h"
#include "miners/miner_search.h"
#include "playerfile/host_errors.h"
#include "playerfile/record_blocks.h"

namespace editor {

using miners::MeaningOf;
using playerfile::FieldId;
using playerfile::PlayerRecord;

namespace {

// The players the editor's 16-bit player number reaches.
constexpr std::int64_t ShownPlayers = 32768;

// Colour numbers of the PC text palette, as the player screen uses them.
constexpr int Blue = 1;
constexpr int Cyan = 3;
constexpr int DarkGrey = 8;
constexpr int LightBlue = 9;
constexpr int Yellow = 14;
// The highlighted row: bright white on blue; bright, so that it stands out
// as bold without colours too, and marked in the gutter.
constexpr std::uint8_t HighlightAttribute = 0x1F;

constexpr int TopRow = 1;
constexpr int HeadingRow = 2;
constexpr int FirstListRow = 3;

// The columns: a gutter for the mark, then each value with a blank before
// it. The names share what the window has beyond the rest.
constexpr int Gutter = 2;
constexpr int PlaceWidth = 5;
constexpr int AmountWidth = 11;
constexpr int TurnsWidth = 5;
constexpr int DateWidth = 11;
constexpr int FixedWidth = Gutter + PlaceWidth + 1 + 1 + 1 + AmountWidth + 1 + AmountWidth + 1 +
                           TurnsWidth + 1 + DateWidth;

constexpr std::string_view KeysLine =
    "Enter edit  Esc back  Tab order  Up Down PgUp PgDn Home End  type to filter";

int NameWidth(int columns) {
  return std::clamp((columns - FixedWidth) / 2, 1, static_cast<int>(PlayerRecord::NameCapacity));
}

// A row of the screen being filled from the left, cut at its end.
class RowWriter {
 public:
  RowWriter(console::Screen& screen, int row, std::uint8_t attribute)
      : screen_(screen), row_(row), attribute_(attribute) {}

  void Color(std::uint8_t attribute) { attribute_ = attribute; }
  void Text(std::string_view text) {
    for (const char c : text) Put(static_cast<std::uint8_t>(c));
  }
  // `text` in `width` cells, cut or padded, on the left or right.
  void Field(std::string_view text, int width, bool right = false) {
    const auto w = static_cast<std::size_t>(width);
    const std::string_view cut = text.substr(0, w);
    const std::string pad(w - cut.size(), ' ');
    if (right) Text(pad);
    Text(cut);
    if (!right) Text(pad);
  }
  void Blank() { Put(' '); }
  // Blanks to the row's end.
  void Finish() {
    while (column_ <= screen_.Columns()) Put(' ');
  }
  int Column() const { return column_; }

 private:
  void Put(std::uint8_t c) {
    if (column_ > screen_.Columns()) return;
    screen_.Put(column_++, row_, console::Cell{c, attribute_});
  }

  console::Screen& screen_;
  int row_;
  std::uint8_t attribute_;
  int column_ = 1;
};

std::uint8_t InColor(const console::Screen& screen, int color) {
  return static_cast<std::uint8_t>((screen.TextAttribute & 0x70) | color);
}

std::string Number(std::int32_t n) { return std::to_string(n); }

}  // namespace

std::string Roster::Counted(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return n < 0 ? "-" + digits : digits;
}

Roster::Roster(console::Console& console, playerfile::FileOps& files, std::string fileName,
               std::function<playerfile::WatchNews()> takeNews, bool rereads)
    : console_(console),
      files_(files),
      fileName_(std::move(fileName)),
      takeNews_(std::move(takeNews)),
      rereads_(rereads) {}

Roster::~Roster() { CloseFile(); }

void Roster::Fail(int hostError) {
  CloseFile();
  console_.Failure().Record(playerfile::FailureCodeForHostError(hostError));
  console_.CheckIo();
}

int Roster::OpenHandle() {
  // Read only, at the records' places, never waited on, and a link at the
  // name followed only as for every file opened by name: as the search.
  const playerfile::FileResult opened =
      files_.OpenNamed(fileName_.c_str(), playerfile::Access::ReadRecords);
  if (opened.Error != 0) return -opened.Error;
  const int fd = static_cast<int>(opened.Value);
  // Records lie at their places, which a FIFO put in the name's place has not.
  if (const playerfile::FileResult seekable = files_.Seekable(fd); seekable.Error != 0) {
    files_.Close(fd);
    return -seekable.Error;
  }
  return fd;
}

void Roster::OpenFile() {
  const int fd = OpenHandle();
  if (fd < 0) Fail(-fd);
  fd_ = fd;
}

void Roster::CloseFile() {
  if (fd_ < 0) return;
  // Only read: nothing is lost should the close fail.
  files_.Close(std::exchange(fd_, -1));
}

void Roster::MakeList() {
  const playerfile::FileResult length = files_.Length(fd_);
  if (length.Error != 0) Fail(length.Error);
  records_ = std::min<std::int64_t>(length.Value / static_cast<std::int64_t>(PlayerRecord::Size),
                                    ShownPlayers);
  if (!room_) room_.reset(new std::uint8_t[miners::SearchBlockBytes]);
  const std::span<std::uint8_t> room(room_.get(), miners::SearchBlockBytes);
  const miners::MinerSearch search(filter_);
  list_.clear();
  list_.reserve(static_cast<std::size_t>(records_));
  std::size_t longestNames = 0;

  // Every record once, block by block; `each` is given its place and bytes.
  const auto scan = [&](const auto& each) {
    const auto most = static_cast<std::int64_t>(room.size() / PlayerRecord::Size);
    for (std::int64_t at = 0; at < records_;) {
      const std::int64_t wanted = std::min(most, records_ - at);
      const playerfile::RecordBlock block = playerfile::ReadRecordBlock(
          files_, fd_, at, room.first(static_cast<std::size_t>(wanted) * PlayerRecord::Size));
      for (std::size_t i = 0; i < block.Records; ++i) {
        each(static_cast<std::int32_t>(at + static_cast<std::int64_t>(i)),
             room.data() + i * PlayerRecord::Size);
      }
      if (block.HostError != 0) Fail(block.HostError);
      // Cut short since its length was taken: the rest is gone.
      if (static_cast<std::int64_t>(block.Records) < wanted) return;
      at += wanted;
    }
  };

  scan([&](std::int32_t place, const std::uint8_t* record) {
    if (!filter_.empty() && !search.FindsIn(record)) return;
    list_.push_back(MakeEntry(0, OrderValue(order_, record, 0), place));
    if (order_ == RosterOrder::Name) {
      longestNames = std::max(longestNames, FoldedNames(record).size());
    }
  });
  bool tied = SortAndRank(list_);
  // Names tied so far are sorted by their next bytes, a round a pass.
  for (std::size_t round = 1; tied && round * NameBytesARound < longestNames; ++round) {
    std::sort(list_.begin(), list_.end(),
              [](RosterEntry a, RosterEntry b) { return PlaceOf(a) < PlaceOf(b); });
    std::size_t next = 0;
    scan([&](std::int32_t place, const std::uint8_t* record) {
      if (next >= list_.size() || PlaceOf(list_[next]) != place) return;
      const auto rank = static_cast<std::uint32_t>(list_[next] >> 48);
      list_[next++] = MakeEntry(rank, OrderValue(order_, record, round), place);
    });
    tied = SortAndRank(list_);
  }
}

int Roster::ListRows() const { return std::max(1, console_.ScreenModel().Rows() - FirstListRow); }

std::size_t Roster::ReadRun(std::int32_t place, std::size_t count, std::uint8_t* into) {
  const playerfile::RecordBlock block = playerfile::ReadRecordBlock(
      files_, fd_, place, std::span<std::uint8_t>(into, count * PlayerRecord::Size));
  if (block.HostError != 0) Fail(block.HostError);
  return block.Records;
}

void Roster::ReadWindow(bool again) {
  std::vector<PlayerRecord> records;
  std::vector<std::int32_t> places;
  const auto rows = static_cast<std::int64_t>(ListRows());
  for (std::int64_t at = top_; at < top_ + rows && at < static_cast<std::int64_t>(list_.size());
       ++at) {
    places.push_back(PlaceOf(list_[static_cast<std::size_t>(at)]));
  }
  records.resize(places.size());
  std::vector<bool> have(places.size(), false);
  if (!again) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      const auto was = std::find(shownPlaces_.begin(), shownPlaces_.end(), places[i]);
      if (was == shownPlaces_.end()) continue;
      records[i] = shown_[static_cast<std::size_t>(was - shownPlaces_.begin())];
      have[i] = true;
    }
  }
  // What is missing, read in spans of places that fit the room: the list in
  // place order, filtered or not, reads a screenful in one call.
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!have[i]) missing.push_back(i);
  }
  std::sort(missing.begin(), missing.end(),
            [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
  const auto most = static_cast<std::int32_t>(miners::SearchBlockBytes / PlayerRecord::Size);
  if (!room_) room_.reset(new std::uint8_t[miners::SearchBlockBytes]);
  for (std::size_t first = 0; first < missing.size();) {
    const std::int32_t from = places[missing[first]];
    std::size_t end = first + 1;
    while (end < missing.size() && places[missing[end]] - from < most) ++end;
    const auto count = static_cast<std::size_t>(places[missing[end - 1]] - from + 1);
    const std::size_t got = ReadRun(from, count, room_.get());
    for (std::size_t k = first; k < end; ++k) {
      // A record the file no longer holds whole shows blank until the
      // list is made again for the file's new length.
      const auto at = static_cast<std::size_t>(places[missing[k]] - from);
      if (at >= got) continue;
      std::copy_n(room_.get() + at * PlayerRecord::Size, PlayerRecord::Size,
                  records[missing[k]].Bytes.data());
    }
    first = end;
  }
  shown_ = std::move(records);
  shownPlaces_ = std::move(places);
}

void Roster::MoveTo(std::int64_t position) {
  const auto size = static_cast<std::int64_t>(list_.size());
  const auto rows = static_cast<std::int64_t>(ListRows());
  highlight_ = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(0, size - 1));
  if (highlight_ < top_) top_ = highlight_;
  if (highlight_ >= top_ + rows) top_ = highlight_ - rows + 1;
  top_ = std::clamp<std::int64_t>(top_, 0, std::max<std::int64_t>(0, size - rows));
}

void Roster::Keep(std::int32_t place) {
  const auto found = std::find_if(list_.begin(), list_.end(),
                                  [&](RosterEntry entry) { return PlaceOf(entry) == place; });
  const auto rows = static_cast<std::int64_t>(ListRows());
  if (found == list_.end()) {
    highlight_ = 0;
    top_ = 0;
    return;
  }
  highlight_ = found - list_.begin();
  // The player in the middle of the window, where the list allows.
  top_ = highlight_ - rows / 2;
  MoveTo(highlight_);
}

void Roster::Woken() {
  const playerfile::WatchNews news = takeNews_();
  if (!news.Content && !news.Name && !rereads_) return;
  const std::int32_t highlighted =
      list_.empty() ? -1 : PlaceOf(list_[static_cast<std::size_t>(highlight_)]);
  bool remake = false;
  if (news.Name || rereads_) {
    // Another file at the name is the one followed; none keeps this one.
    const playerfile::FileIdentity named = files_.IdentifyName(fileName_.c_str());
    const playerfile::FileIdentity held = files_.Identify(fd_);
    if (named.Error == 0 && held.Error == 0 && !named.SameFile(held)) {
      // One that cannot be read as the player file can keeps this one too.
      if (const int fd = OpenHandle(); fd >= 0) {
        CloseFile();
        fd_ = fd;
        remake = true;
      }
    }
  }
  const playerfile::FileResult length = files_.Length(fd_);
  if (length.Error != 0) Fail(length.Error);
  const std::int64_t records = std::min<std::int64_t>(
      length.Value / static_cast<std::int64_t>(PlayerRecord::Size), ShownPlayers);
  if (remake || records != records_) {
    MakeList();
    Keep(highlighted);
  }
  ReadWindow(true);
  Draw();
}

void Roster::Draw() {
  console::Screen& screen = console_.ScreenModel();
  const int columns = screen.Columns();
  const int names = NameWidth(columns);

  // The top row: the filter, with the cursor behind it, and the count and
  // order at the right.
  RowWriter top(screen, TopRow, InColor(screen, LightBlue));
  top.Text("Filter: ");
  top.Text(filter_);
  const int cursor = top.Column();
  std::string count = Counted(static_cast<std::int64_t>(list_.size()));
  if (!filter_.empty()) count += " of " + Counted(records_);
  count += records_ == 1 && filter_.empty() ? " miner, " : " miners, ";
  count += OrderWords(order_);
  const int room = columns - top.Column() + 1;
  if (static_cast<int>(count.size()) < room)
    top.Text(std::string(static_cast<std::size_t>(room) - count.size(), ' '));
  top.Text(count);
  top.Finish();

  // The headings, the one the list is sorted by in yellow.
  RowWriter heading(screen, HeadingRow, InColor(screen, DarkGrey));
  const auto head = [&](RosterOrder order, std::string_view text, int width, bool right) {
    heading.Color(InColor(screen, order == order_ ? Yellow : DarkGrey));
    heading.Field(text, width, right);
    heading.Color(InColor(screen, DarkGrey));
    heading.Blank();
  };
  heading.Field("", Gutter);
  head(RosterOrder::Place, "Place", PlaceWidth, true);
  head(RosterOrder::Name, "First name", names, false);
  head(RosterOrder::Name, "Last name", names, false);
  head(RosterOrder::Gold, "Gold", AmountWidth, true);
  heading.Field("In bank", AmountWidth, true);
  heading.Blank();
  heading.Field("Turns", TurnsWidth, true);
  heading.Blank();
  head(RosterOrder::LastPlayed, "Last played", DateWidth, false);
  heading.Finish();

  const int lastListRow = FirstListRow + ListRows() - 1;
  for (int row = FirstListRow; row <= lastListRow; ++row) {
    const auto at = static_cast<std::size_t>(top_ + (row - FirstListRow));
    RowWriter line(screen, row, InColor(screen, Cyan));
    if (at >= shown_.size() + static_cast<std::size_t>(top_) || at >= list_.size()) {
      if (row == FirstListRow && list_.empty()) {
        line.Color(InColor(screen, Yellow));
        line.Text(filter_.empty() ? "  The file holds no miners"
                                  : "  No miner's name holds \"" + filter_ + "\"");
      }
      line.Finish();
      continue;
    }
    const PlayerRecord& record = shown_[at - static_cast<std::size_t>(top_)];
    const bool highlighted = static_cast<std::int64_t>(at) == highlight_;
    if (highlighted) line.Color(HighlightAttribute);
    line.Field(highlighted ? ">" : "", Gutter);
    line.Field(Number(PlaceOf(list_[at])), PlaceWidth, true);
    line.Blank();
    line.Field(miners::ShownText(record, MeaningOf(FieldId::FirstName)), names);
    line.Blank();
    line.Field(miners::ShownText(record, MeaningOf(FieldId::LastName)), names);
    line.Blank();
    line.Field(Number(miners::ShownNumber(record, MeaningOf(FieldId::Gold))), AmountWidth, true);
    line.Blank();
    line.Field(Number(miners::ShownNumber(record, MeaningOf(FieldId::CoinsInBank))), AmountWidth,
               true);
    line.Blank();
    line.Field(Number(miners::ShownNumber(record, MeaningOf(FieldId::TurnsUsed))), TurnsWidth,
               true);
    line.Blank();
    line.Field(miners::ShownText(record, MeaningOf(FieldId::LastPlayed)), DateWidth);
    line.Finish();
  }

  RowWriter keys(screen, screen.Rows(), InColor(screen, Blue));
  keys.Text(KeysLine);
  keys.Finish();
  screen.MoveCursor(std::min(cursor, columns), TopRow);
}

std::optional<std::int16_t> Roster::Choose(std::int16_t shown) {
  // The order stays from the last time; a filter would hide the player
  // shown, which the roster opens on.
  filter_.clear();
  OpenFile();
  MakeList();
  Keep(shown);
  ReadWindow(true);
  Draw();
  // The console's watch now wakes the roster, and the player screen's
  // again after it.
  std::function<void(console::Screen&)> before =
      console_.ReplaceWoken([this](console::Screen&) { Woken(); });
  const auto leave = [&](std::optional<std::int16_t> chosen) {
    console_.ReplaceWoken(std::move(before));
    CloseFile();
    list_ = {};
    shown_ = {};
    shownPlaces_ = {};
    return chosen;
  };
  const auto rows = static_cast<std::int64_t>(ListRows());
  for (;;) {
    const console::KeyEvent key = console_.ReadKey();
    console_.CheckIo();
    const std::int32_t highlighted =
        list_.empty() ? -1 : PlaceOf(list_[static_cast<std::size_t>(highlight_)]);
    if (key.What == console::KeyEvent::Kind::Extended) {
      namespace ek = console::extended_key;
      switch (key.Code) {
        case ek::Up:
          MoveTo(highlight_ - 1);
          break;
        case ek::Down:
          MoveTo(highlight_ + 1);
          break;
        case ek::PageUp:
          top_ -= rows;
          MoveTo(highlight_ - rows);
          break;
        case ek::PageDown:
          top_ += rows;
          MoveTo(highlight_ + rows);
          break;
        case ek::Home:
          MoveTo(0);
          break;
        case ek::End:
          MoveTo(static_cast<std::int64_t>(list_.size()) - 1);
          break;
        default:
          continue;
      }
    } else if (key.What != console::KeyEvent::Kind::Key) {
      continue;
    } else if (key.Code == console::control::CarriageReturn) {
      if (highlighted >= 0) return leave(static_cast<std::int16_t>(highlighted));
      continue;
    } else if (key.Code == console::control::Escape) {
      return leave(std::nullopt);
    } else if (key.Code == '\t') {
      order_ = NextOrder(order_);
      MakeList();
      Keep(highlighted);
    } else if (key.Code == console::control::Backspace) {
      if (filter_.empty()) continue;
      filter_.pop_back();
      MakeList();
      Keep(highlighted);
    } else if (key.Code >= ' ' && filter_.size() < miners::MinerSearch::LongestText) {
      filter_ += static_cast<char>(key.Code);
      MakeList();
      Keep(highlighted);
    } else {
      continue;
    }
    ReadWindow(false);
    Draw();
  }
}

}  // namespace editor
