#include "editor/find_command.h"

#include <utility>

#include "editor/field_edit.h"
#include "miners/miner_scan.h"
#include "miners/miner_search.h"
#include "playerfile/host_errors.h"

namespace editor {

using miners::FindNextMiner;
using miners::MinerFound;
using miners::MinerSearch;
using miners::SearchBlockBytes;

namespace {

constexpr std::string_view Prompt = "Find Miner: ";
constexpr std::string_view NoMatch = "No miner matches \"";
constexpr int MessageColor = 14;  // yellow, on the background as it stands

}  // namespace

FindCommand::FindCommand(console::Console& console, playerfile::FileOps& files,
                         std::string fileName, std::string lastText)
    : console_(console),
      files_(files),
      fileName_(std::move(fileName)),
      lastText_(std::move(lastText)),
      room_(new std::uint8_t[SearchBlockBytes]) {}

void FindCommand::Ask() {
  AskFor(console_, Prompt);
  std::string text = console_.ReadText(static_cast<int>(MinerSearch::LongestText));
  console_.SkipLine();
  console_.CheckIo();
  if (!text.empty()) lastText_ = std::move(text);
}

std::int16_t FindCommand::Next(std::int16_t current) {
  if (lastText_.empty()) return current;
  const MinerFound found = FindNextMiner(files_, fileName_, current, MinerSearch(lastText_),
                                         std::span<std::uint8_t>(room_.get(), SearchBlockBytes));
  if (found.HostError != 0) {
    console_.Failure().Record(playerfile::FailureCodeForHostError(found.HostError));
    console_.CheckIo();
  }
  if (found.Player) return *found.Player;
  missed_ = lastText_;
  return current;
}

std::string FindCommand::NoMatchMessage(std::string_view text, int columns) {
  const int room = columns - static_cast<int>(NoMatch.size()) - 1;
  std::string message(NoMatch);
  if (room > 0) message += text.substr(0, static_cast<std::size_t>(room));
  message += '"';
  return message;
}

void FindCommand::Drawn() {
  if (missed_.empty()) return;
  console::Screen& screen = console_.ScreenModel();
  row_.Show(screen, NoMatchMessage(std::exchange(missed_, {}), screen.Columns()), MessageColor);
  console_.WhenKeyTaken([this](console::Screen& typedOn) { row_.Take(typedOn); });
}

}  // namespace editor
