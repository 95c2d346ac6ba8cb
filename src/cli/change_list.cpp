#include "cli/change_list.h"

#include <algorithm>

#include "cli/json_line.h"
#include "cli/listing.h"
#include "cli/scripted_edit.h"
#include "miners/listed_value.h"

namespace cli {

void ChangeList::Add(std::int64_t player, const miners::FieldMeaning& field,
                     const playerfile::PlayerRecord& before,
                     const playerfile::PlayerRecord& after) {
  const std::size_t at = lines_.size();
  if (json_) {
    JsonLine line(lines_);
    line.Number("player", player).String("field", field.Column);
    AppendJsonValue(line, "from", before, field);
    AppendJsonValue(line, "to", after, field);
    line.End();
  } else {
    lines_ += std::to_string(player);
    lines_ += '\t';
    lines_ += field.Column;
    lines_ += '\t';
    miners::AppendListedValue(lines_, before, field);
    lines_ += '\t';
    miners::AppendListedValue(lines_, after, field);
    lines_ += '\n';
  }
  if (!entries_.empty() && entries_.back().Player > player) sorted_ = false;
  entries_.push_back({player, at, lines_.size() - at});
}

std::string ChangeList::Text() {
  std::string text(json_ ? std::string_view() : ChangesHeader);
  if (sorted_) return text + lines_;
  // A player's lines were added together, in column order: a stable sort
  // by player keeps them so.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.Player < b.Player; });
  text.reserve(text.size() + lines_.size());
  for (const Entry& entry : entries_) text.append(lines_, entry.At, entry.Size);
  return text;
}

}  // namespace cli
