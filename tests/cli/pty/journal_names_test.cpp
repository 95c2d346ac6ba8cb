// Names players chose, any byte of them, in the journal on the real binary:
// each line of a change to such a miner has its ten columns and no control
// character, its names as the listing gives them, and the history gives
// the lines back as they are, as text and as JSON Lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using Line = std::vector<std::string>;

// Miners whose names hold every byte from 0x00 to 0xFF between them (tab,
// CR, LF, ESC, the code page's glyphs), each name full to its 30 bytes.
std::vector<Miner> MinersOfEveryByte() {
  std::vector<Miner> miners;
  for (int byte = 0, i = 0; byte < 256; ++i) {
    Miner miner = SampleMiner(i);
    miner.FirstName.clear();
    miner.LastName.clear();
    for (int k = 0; k < 30; ++k) miner.FirstName += static_cast<char>((byte + k) % 256);
    for (int k = 30; k < 60; ++k) miner.LastName += static_cast<char>((byte + k) % 256);
    byte += 60;
    miners.push_back(miner);
  }
  return miners;
}

// The first byte that is a control character (C0 but the tab, DEL, C1 as
// UTF-8) or no part of a UTF-8 character, or npos.
std::size_t FirstControl(const std::string& line) {
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return i;
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (byte >= 0x80 && (byte < 0xC2 || byte > 0xF4)) return i;
    if (i + length > line.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return i;
    }
    if (byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0) return i;
    i += length;
  }
  return std::string::npos;
}

// The value of one key of a JSON line, as written, quotes and escapes kept.
std::string JsonValue(const std::string& line, const std::string& key) {
  const std::string start = "\"" + key + "\":";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "(no " + key + ")";
  std::size_t end = at + start.size();
  if (line[end] != '"') return line.substr(end, line.find_first_of(",}", end) - end);
  for (++end; end < line.size() && line[end] != '"'; ++end) {
    if (line[end] == '\\') ++end;
  }
  return line.substr(at + start.size(), end + 1 - at - start.size());
}

class JournalNames : public CliRun {
 protected:
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }
};

// A change of every miner's gold, then of their first names: each line has
// eleven columns and no control character, names and values as the listing
// shows them; the history, as text, is the journal, and as JSON Lines one
// line a change line with the names as the listing's JSON gives them.
TEST_F(JournalNames, EveryByteOfANameKeepsTheLinesElevenColumns) {
  const std::vector<Miner> miners = MinersOfEveryByte();
  WriteFile(FileImage(miners));
  const std::vector<Line> listing = TabCells(Run({"-l"}).StandardOutputText);
  ASSERT_EQ(listing.size(), miners.size() + 1);
  ASSERT_EQ(listing[0][1], "first_name");
  ASSERT_EQ(listing[0][2], "last_name");
  ASSERT_TRUE(Run({"--all", "--set", "gold=7"}).Status.IsCode(0));
  ASSERT_TRUE(Run({"--all", "--set", "first_name=Ann"}).Status.IsCode(0));

  const std::string journal = FileText(Journal());
  std::istringstream in(journal);
  std::vector<Line> lines;
  // What --history shows of it: each change's line with its check replaced
  // by its landing, the closes left out.
  std::string shown =
      "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\tlanded\n";
  for (std::string text; std::getline(in, text);) {
    EXPECT_EQ(FirstControl(text), std::string::npos) << text;
    const Line cells = TabCells(text).front();
    ASSERT_EQ(cells.size(), 11u) << text;
    if (cells[7] == "landed" || lines.empty()) {
      lines.push_back(cells);
      continue;
    }
    lines.push_back(cells);
    shown += text.substr(0, text.rfind('\t')) + "\tyes\n";
  }
  // The header, each change's lines and its close.
  ASSERT_EQ(lines.size(), 1 + 2 * miners.size() + 2) << journal;
  EXPECT_EQ(lines[1 + miners.size()][7], "landed");
  EXPECT_EQ(lines[1 + miners.size()][8], std::to_string(miners.size()));
  lines.erase(lines.begin() + 1 + static_cast<std::ptrdiff_t>(miners.size()));
  lines.pop_back();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const Line& listed = listing[1 + (i - 1) % miners.size()];
    EXPECT_EQ(line[4], listed[0]);
    EXPECT_EQ(line[5], listed[1]) << "line " << i + 1;
    EXPECT_EQ(line[6], listed[2]) << "line " << i + 1;
    const bool gold = i <= miners.size();
    EXPECT_EQ(line[7], gold ? "gold" : "first_name");
    EXPECT_EQ(line[8], gold ? listed[3] : listed[1]);
    EXPECT_EQ(line[9], gold ? "7" : "Ann");
  }

  const testsupport::DetachedRun history = Run({"--history"});
  EXPECT_TRUE(history.Status.IsCode(0));
  EXPECT_EQ(history.StandardErrorText, "");
  EXPECT_EQ(history.StandardOutputText, shown);

  const testsupport::DetachedRun json = Run({"--history", "--json", "--since=2000-01-01"});
  const testsupport::DetachedRun listedJson = Run({"-l", "--json"});
  std::vector<std::string> jsonLines;
  std::vector<std::string> listedLines;
  std::istringstream jsonIn(json.StandardOutputText);
  std::istringstream listedIn(listedJson.StandardOutputText);
  for (std::string text; std::getline(jsonIn, text);) jsonLines.push_back(text);
  for (std::string text; std::getline(listedIn, text);) listedLines.push_back(text);
  ASSERT_EQ(jsonLines.size(), 2 * miners.size()) << json.StandardOutputText;
  ASSERT_EQ(listedLines.size(), miners.size());
  for (std::size_t i = 0; i < miners.size(); ++i) {
    // The first name now is "Ann"; the last name is as it was.
    const std::string& gold = jsonLines[i];
    EXPECT_EQ(FirstControl(gold), std::string::npos) << gold;
    EXPECT_EQ(JsonValue(gold, "player"), std::to_string(i));
    EXPECT_EQ(JsonValue(gold, "last_name"), JsonValue(listedLines[i], "last_name"));
    EXPECT_EQ(JsonValue(jsonLines[miners.size() + i], "to"), "\"Ann\"");
  }
}

// An edit in the editor of a miner whose names hold a tab, escape
// sequences and a C1 byte (not CR or LF, which the console acts on, as a
// DOS console does, and which would move the screen's rows): the pass's
// line has its eleven columns, the names as the listing gives them.
TEST_F(JournalNames, EditorPassOnAMinerOfControlBytesKeepsElevenColumns) {
  Miner miner = SampleMiner(0);
  miner.FirstName = "A\tB\x9b";
  miner.LastName = "\x1b[2J\x1b]0;X";
  WriteFile(FileImage({miner}));
  const std::vector<Line> listing = TabCells(Run({"-l"}).StandardOutputText);
  ASSERT_EQ(listing.size(), 2u);
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(Command("42", 0));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));

  const std::string journal = FileText(Journal());
  const std::vector<Line> lines = TabCells(journal);
  // The header, the pass's line and its close.
  ASSERT_EQ(lines.size(), 3u) << journal;
  const std::size_t start = journal.find('\n') + 1;
  const std::string text = journal.substr(start, journal.find('\n', start) - start);
  EXPECT_EQ(FirstControl(text), std::string::npos) << text;
  ASSERT_EQ(lines[1].size(), 11u) << journal;
  EXPECT_EQ(lines[2][7], "landed");
  EXPECT_EQ(lines[1][3], "edit");
  EXPECT_EQ(lines[1][5], listing[1][1]);
  EXPECT_EQ(lines[1][6], listing[1][2]);
  EXPECT_EQ(lines[1][9], "42");
}

}  // namespace
}  // namespace cli::testing
