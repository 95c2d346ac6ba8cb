#include "editor/go_to_command.h"

#include <utility>

namespace editor {

namespace {

constexpr int MessageColor = 14;  // yellow, as the search's row

// More digits than any place has: a number past every file's end.
constexpr std::size_t MostDigits = 9;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<std::int64_t> GoToCommand::Parse(std::string_view typed) {
  const std::string_view digits = Trimmed(typed);
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past every place anyway; kept from growing.
    if (value < 1'000'000'000) value = value * 10 + (c - '0');
  }
  return value;
}

std::string GoToCommand::Refusal(std::string_view typed, std::int64_t records) {
  const std::optional<std::int64_t> place = Parse(typed);
  if (!place) return "Go to: type the player's number after #, as #12";
  std::string number(Trimmed(typed).substr(0, MostDigits));
  if (records <= 0) return "No player " + number + ": the file holds no players";
  return "No player " + number + ": the file holds players 0 to " + std::to_string(records - 1);
}

void GoToCommand::Take(std::string_view typed) { typed_ = typed; }

std::int16_t GoToCommand::Next(std::int16_t current, std::int64_t records) {
  const std::optional<std::int64_t> place = Parse(typed_);
  if (place && *place < records && *place <= 32767) return static_cast<std::int16_t>(*place);
  refused_ = Refusal(typed_, records);
  return current;
}

void GoToCommand::Drawn() {
  if (refused_.empty()) return;
  row_.Show(console_.ScreenModel(), std::exchange(refused_, {}), MessageColor);
  console_.WhenKeyTaken([this](console::Screen& typedOn) { row_.Take(typedOn); });
}

}  // namespace editor
