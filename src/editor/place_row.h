#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace editor {

// What the place on screen holds now, against the miner the pass loaded:
// an edit is written only into that miner.
enum class Place {
  Loaded,      // the miner loaded, as the pass will write it
  OtherMiner,  // other names at the place (miners moved up, a rename)
  Gone,        // no whole record at the place any more
};

// The last row while the place shown no longer holds the miner loaded: it
// says so, so that the stop an edit then ends with (100) is no surprise.
// The row is given back as it was when the miner is there again, save the
// cells written over since (a line typed down to the last row).
class PlaceRow {
 public:
  // The row's words for `place` on a screen `columns` wide: the longest
  // wording that fits, else the shortest cut to the width.
  static std::string Message(Place place, int columns);

  // Says what `place` means on the screen's last row; Loaded gives the row
  // back. Nothing is put over a row the cursor stands on: the line typed
  // there stays.
  void Show(console::Screen& screen, Place place);
  // The screen was drawn afresh: no row stands any more.
  void Forget();

 private:
  void Cover(console::Screen& screen, const std::string& message);
  void GiveBack(console::Screen& screen);

  Place place_ = Place::Loaded;
  // The row as it was and as the message put it, while it stands.
  std::vector<console::Cell> covered_;
  std::vector<console::Cell> put_;
  // The screen's scroll count when it was put: lines typed since move it up.
  long scrolls_ = 0;
};

namespace place_row_words {

constexpr int MessageColor = 14;  // yellow, on the background as it stands

// Each longest first; the last is cut to the width when nothing fits.
constexpr std::array<std::string_view, 4> OtherMinerWords = {
    "Another miner is now at this place: an edit here is not saved",
    "Another miner is here now: an edit is not saved",
    "Another miner here: edits not saved",
    "Other miner: not saved",
};
constexpr std::array<std::string_view, 4> GoneWords = {
    "This player is no longer in the file: an edit here is not saved",
    "This player is gone from the file: edits not saved",
    "Player gone: edits not saved",
    "Gone: not saved",
};

}  // namespace place_row_words

inline std::string PlaceRow::Message(Place place, int columns) {
  if (place == Place::Loaded) return {};
  const auto& words =
      place == Place::OtherMiner ? place_row_words::OtherMinerWords : place_row_words::GoneWords;
  const auto width = static_cast<std::size_t>(columns < 0 ? 0 : columns);
  for (const std::string_view wording : words) {
    if (wording.size() <= width) return std::string(wording);
  }
  return std::string(words.back().substr(0, width));
}

inline void PlaceRow::Show(console::Screen& screen, Place place) {
  // A row that could not be put (the cursor stood on it) is tried again.
  if (place == place_ && (place == Place::Loaded || !covered_.empty())) return;
  place_ = place;
  GiveBack(screen);
  if (place != Place::Loaded) Cover(screen, Message(place, screen.Columns()));
}

inline void PlaceRow::Forget() {
  place_ = Place::Loaded;
  covered_.clear();
  put_.clear();
}

inline void PlaceRow::Cover(console::Screen& screen, const std::string& message) {
  const int row = screen.Rows();
  if (screen.CursorRow() == row) return;
  const auto attribute =
      static_cast<std::uint8_t>((screen.TextAttribute & 0x70) | place_row_words::MessageColor);
  for (int column = 1; column <= screen.Columns(); ++column) {
    const auto at = static_cast<std::size_t>(column - 1);
    const console::Cell cell{static_cast<std::uint8_t>(at < message.size() ? message[at] : ' '),
                             attribute};
    covered_.push_back(screen.At(column, row));
    put_.push_back(cell);
    screen.Put(column, row, cell);
  }
  scrolls_ = screen.Scrolls();
}

inline void PlaceRow::GiveBack(console::Screen& screen) {
  const long row = screen.Rows() - (screen.Scrolls() - scrolls_);
  for (std::size_t i = 0; row >= 1 && i < covered_.size(); ++i) {
    const int column = static_cast<int>(i) + 1;
    const int at = static_cast<int>(row);
    if (screen.At(column, at) == put_[i]) screen.Put(column, at, covered_[i]);
  }
  covered_.clear();
  put_.clear();
}

}  // namespace editor
