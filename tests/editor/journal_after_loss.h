#pragma once

// What a power loss may leave of the journal, held against the player file
// it left: the journal must account for every byte the loss let reach the
// file, and hold what is needed to put the file back.
//
// The journal is read by the program's own reader; which bytes a line's
// field covers comes from the record's layout as these tests write it
// (player_image.h), apart from the code under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "editor/player_image.h"
#include "miners/field_table.h"
#include "miners/listed_value.h"
#include "playerfile/journal_reader.h"
#include "playerfile/player_record.h"

namespace editor::testing {

using miners::AppendListedValue;
using miners::FieldForColumn;
using miners::FieldMeaning;
using miners::MeaningOf;
using miners::StoreTyped;
using miners::ValueKind;
using playerfile::FieldId;

// One line of the journal as read, held past the reader's call.
struct JournalEntry {
  std::int64_t Number = 0;
  std::int64_t Change = 0;
  std::int64_t Player = 0;
  std::string FirstName;
  std::string LastName;
  std::string Field;
  std::string From;
  std::string To;
  std::string Text;
};

struct JournalRead {
  std::vector<JournalEntry> Lines;
  // The numbers of the lines the reader told as bad.
  std::vector<std::int64_t> Bad;
  // The changes that landed.
  std::set<std::int64_t> Landed;
};

inline JournalRead ReadJournal(const Bytes& journal) {
  JournalRead read;
  playerfile::JournalReader reader(
      [&](const playerfile::JournalLine& line) {
        read.Lines.push_back({line.Number, line.Change, line.Player, std::string(line.FirstName),
                              std::string(line.LastName), std::string(line.Field),
                              std::string(line.From), std::string(line.To),
                              std::string(line.Text)});
      },
      [&](std::int64_t number, std::string_view) { read.Bad.push_back(number); },
      [&](std::int64_t change, bool landed) {
        if (landed) read.Landed.insert(change);
      });
  reader.Feed({reinterpret_cast<const char*>(journal.data()), journal.size()});
  reader.Finish();
  return read;
}

// The bytes of a record the listing's column names.
inline const Field* FieldOfColumn(std::string_view column) {
  static const std::map<std::string_view, Field> columns{{"first_name", fields::FirstName},
                                                         {"last_name", fields::LastName},
                                                         {"gold", fields::Gold},
                                                         {"coins_on_hand", fields::CoinsOnHand},
                                                         {"coins_in_bank", fields::CoinsInBank},
                                                         {"laborers", fields::Laborers},
                                                         {"carts", fields::Carts},
                                                         {"mines", fields::Mines},
                                                         {"turns_left", fields::TurnsUsed},
                                                         {"slot", fields::Slot},
                                                         {"date_last_played", fields::LastPlayed}};
  const auto found = columns.find(column);
  return found == columns.end() ? nullptr : &found->second;
}

inline playerfile::PlayerRecord RecordOf(const Bytes& file, std::int64_t player) {
  playerfile::PlayerRecord record;
  const auto at = static_cast<std::ptrdiff_t>(player) * static_cast<std::ptrdiff_t>(RecordSize);
  std::copy(file.begin() + at, file.begin() + at + static_cast<std::ptrdiff_t>(RecordSize),
            record.Bytes.begin());
  return record;
}

inline std::string Listed(const playerfile::PlayerRecord& record, const FieldMeaning& field) {
  std::string text;
  AppendListedValue(text, record, field);
  return text;
}

// A value as the listing shows it, stored back as the editor stores what is
// typed: a number (Turns Left for the turns used), or a text, each listed
// glyph its code page 437 byte.
inline bool StoreListed(playerfile::PlayerRecord& record, const FieldMeaning& field,
                        std::string_view listed) {
  if (field.Kind != ValueKind::Text) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(listed.begin(), listed.end(), number);
    if (error != std::errc() || end != listed.end()) return false;
    StoreTyped(record, field, number);
    return true;
  }
  // The glyph of each byte, as the listing draws it.
  static const std::map<std::string, char> bytes = [] {
    std::map<std::string, char> glyphs;
    // A glyph drawn for several bytes is the blank's, from 32 on.
    for (int n = 0; n < 256; ++n) {
      const auto byte = static_cast<char>((n + 32) % 256);
      playerfile::PlayerRecord one;
      one.SetFirstName(std::string(1, byte));
      glyphs.emplace(Listed(one, MeaningOf(FieldId::FirstName)), byte);
    }
    return glyphs;
  }();
  std::string stored;
  for (std::size_t at = 0; at < listed.size();) {
    std::size_t length = 1;
    while (length <= 4 && !bytes.contains(std::string(listed.substr(at, length)))) ++length;
    if (length > 4) return false;
    stored += bytes.at(std::string(listed.substr(at, length)));
    at += length;
  }
  StoreTyped(record, field, stored);
  return true;
}

// What putting back the journal's last change left: the file, and the lines
// whose field showed neither the change's value nor the one before it (a
// field torn by the loss, or changed since), left as they are.
struct Undone {
  Bytes File;
  std::vector<JournalEntry> NotPutBack;
};

// The journal's last change undone in `file`: each of its lines whose record
// still holds the line's miner and whose field shows the line's `to` is set
// back to its `from`; a field that shows `from` already is left, the change
// never having reached it.
// With `landedOnly`, as a plain --undo takes it: the last change that
// landed (none: the file as it is).
inline Undone UndoLastChange(const Bytes& file, const Bytes& journal, bool landedOnly = false) {
  const JournalRead read = ReadJournal(journal);
  Undone undone{file, {}};
  std::int64_t last = 0;
  for (const JournalEntry& line : read.Lines) {
    if (!landedOnly || read.Landed.contains(line.Change)) last = std::max(last, line.Change);
  }
  for (const JournalEntry& line : read.Lines) {
    if (line.Change != last) continue;
    const FieldMeaning* field = FieldForColumn(line.Field);
    const std::size_t end = static_cast<std::size_t>(line.Player + 1) * RecordSize;
    if (field == nullptr || end > undone.File.size()) {
      undone.NotPutBack.push_back(line);
      continue;
    }
    playerfile::PlayerRecord record = RecordOf(undone.File, line.Player);
    const bool sameMiner = Listed(record, MeaningOf(FieldId::FirstName)) == line.FirstName &&
                           Listed(record, MeaningOf(FieldId::LastName)) == line.LastName;
    const std::string now = Listed(record, *field);
    if (sameMiner && now == line.From) continue;
    if (!sameMiner || now != line.To || !StoreListed(record, *field, line.From)) {
      undone.NotPutBack.push_back(line);
      continue;
    }
    std::copy(record.Bytes.begin(), record.Bytes.end(),
              undone.File.begin() + static_cast<std::ptrdiff_t>(end - RecordSize));
  }
  return undone;
}

// The journal an uninterrupted run writes: every line a loss may leave.
struct WrittenJournal {
  explicit WrittenJournal(const Bytes& journal) : Read(ReadJournal(journal)) {
    for (const JournalEntry& line : Read.Lines) Lines.insert(line.Text);
  }
  JournalRead Read;
  std::set<std::string> Lines;
};

// A loss in the middle of one change, and what is known of it.
struct ChangeAtLoss {
  // Its number in the journal; the changes before it reached the file.
  std::int64_t Change = 0;
  // The file before it and after it, as the tests build them.
  const Bytes* Before = nullptr;
  const Bytes* After = nullptr;
  const WrittenJournal* Written = nullptr;
  // How much of the journal was durable when the power went.
  std::size_t Durable = 0;
};

// The journal left by a loss, against the player file left by it: nothing
// in it the program did not write; every complete line durable before the
// loss parses, and a torn last line is told and skipped; every change before
// the one at the loss is there whole; every byte of the file that differs
// from before that change lies in a field one of its lines names, all its
// lines being there; and undoing it gives back the file before it, but for
// a field torn by the loss, whose line still holds the value it had.
inline ::testing::AssertionResult JournalAccountsFor(const Bytes& disk, const Bytes& journal,
                                                     const ChangeAtLoss& at) {
  const JournalRead read = ReadJournal(journal);
  const JournalRead& written = at.Written->Read;
  std::set<std::string> lines;
  for (const JournalEntry& line : read.Lines) {
    if (!at.Written->Lines.contains(line.Text)) {
      return ::testing::AssertionFailure()
             << "journal line " << line.Number << " was never written: " << line.Text;
    }
    lines.insert(line.Text);
  }

  // Where each line ends, to tell the durable ones.
  std::vector<std::size_t> lineEnds;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i] == '\n') lineEnds.push_back(i + 1);
  }
  const bool torn = !journal.empty() && journal.back() != '\n';
  if (torn) lineEnds.push_back(journal.size());
  for (const std::int64_t bad : read.Bad) {
    const bool tornLast = torn && bad == static_cast<std::int64_t>(lineEnds.size());
    if (!tornLast && lineEnds.at(static_cast<std::size_t>(bad - 1)) <= at.Durable) {
      return ::testing::AssertionFailure() << "durable journal line " << bad << " does not parse";
    }
  }
  if (torn) {
    const auto last = static_cast<std::int64_t>(lineEnds.size());
    const bool told = std::find(read.Bad.begin(), read.Bad.end(), last) != read.Bad.end();
    const bool given =
        !read.Lines.empty() && read.Lines.back().Number == static_cast<std::int64_t>(last);
    if (!told || given) {
      return ::testing::AssertionFailure() << "the torn last line " << last << " was not skipped";
    }
  }

  // A change is whole when every line the program wrote for it is there.
  const auto whole = [&](std::int64_t change) {
    for (const JournalEntry& line : written.Lines) {
      if (line.Change == change && !lines.contains(line.Text)) return false;
    }
    return true;
  };
  for (std::int64_t change = 1; change < at.Change; ++change) {
    if (!whole(change)) {
      return ::testing::AssertionFailure() << "change " << change << " reached the file but "
                                           << "is not whole in the journal";
    }
  }

  const Bytes& before = *at.Before;
  if (disk.size() != before.size()) {
    return ::testing::AssertionFailure()
           << "the disk holds " << disk.size() << " bytes, not " << before.size();
  }
  // The bytes the change's lines name, when all its lines are there.
  std::vector<bool> covered(disk.size());
  const bool changeWhole = whole(at.Change);
  for (const JournalEntry& line : read.Lines) {
    const Field* field = FieldOfColumn(line.Field);
    if (!changeWhole || line.Change != at.Change || field == nullptr) continue;
    const std::size_t first = static_cast<std::size_t>(line.Player) * RecordSize + field->Offset;
    for (std::size_t i = first; i < std::min(first + field->Size, disk.size()); ++i) {
      covered[i] = true;
    }
  }
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] == before[i] || covered[i]) continue;
    return ::testing::AssertionFailure()
           << "byte " << i % RecordSize << " of record " << i / RecordSize
           << " reached the file without "
           << (changeWhole ? "a journal line" : "its change whole in the journal");
  }

  // Undoing an earlier change would not give the file before this one.
  const bool inJournal = std::any_of(read.Lines.begin(), read.Lines.end(),
                                     [&](const auto& line) { return line.Change == at.Change; });
  if (!inJournal) return ::testing::AssertionSuccess();
  const Undone undone = UndoLastChange(disk, journal);
  // A change closed as landed is all in the file: its close follows the
  // file's sync.
  if (read.Landed.contains(at.Change) && !undone.NotPutBack.empty()) {
    return ::testing::AssertionFailure()
           << "change " << at.Change << " landed and player " << undone.NotPutBack.front().Player
           << "'s " << undone.NotPutBack.front().Field << " is not in the file";
  }
  Bytes expected = before;
  for (const JournalEntry& line : undone.NotPutBack) {
    const Field* field = FieldOfColumn(line.Field);
    if (field == nullptr) {
      return ::testing::AssertionFailure() << "no field " << line.Field << " in a record";
    }
    const std::size_t first = static_cast<std::size_t>(line.Player) * RecordSize + field->Offset;
    const FieldMeaning* meaning = FieldForColumn(line.Field);
    if (first + field->Size > disk.size() || meaning == nullptr) {
      return ::testing::AssertionFailure() << "player " << line.Player << " not in the file";
    }
    // Torn: its value is neither of the line's.
    const std::string now = Listed(RecordOf(disk, line.Player), *meaning);
    if (now == line.To || now == line.From) {
      return ::testing::AssertionFailure() << "player " << line.Player << "'s " << line.Field
                                           << " shows " << now << " and was not put back";
    }
    for (std::size_t i = first; i < first + field->Size; ++i) {
      if (disk[i] != before[i] && disk[i] != (*at.After)[i]) {
        return ::testing::AssertionFailure()
               << "player " << line.Player << "'s " << line.Field << " was not put back and "
               << "is not torn between its values";
      }
      expected[i] = disk[i];
    }
    if (Listed(RecordOf(before, line.Player), *meaning) != line.From) {
      return ::testing::AssertionFailure() << "player " << line.Player << "'s " << line.Field
                                           << " torn, its line holds not what it was";
    }
  }
  if (undone.File != expected) {
    return ::testing::AssertionFailure()
           << "undoing change " << at.Change << " does not give back the file before it";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace editor::testing
