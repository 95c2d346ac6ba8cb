#include "cli/history.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "cli/json_line.h"
#include "cli/messages.h"
#include "playerfile/host_errors.h"
#include "playerfile/journal_file.h"
#include "playerfile/journal_reader.h"

namespace cli {

namespace {

// Large reads: a journal of a million lines is read in a few hundred.
constexpr std::size_t ReadBytes = 1 << 20;

RunFailure HostFailure(int hostError,
                       std::source_location where = std::source_location::current()) {
  return {playerfile::FailureCodeForHostError(hostError), where, hostError};
}

void AppendJson(std::string& out, const playerfile::JournalLine& line) {
  JsonLine json(out);
  json.Number("change", line.Change)
      .String("time", line.Time)
      .String("user", line.User)
      .String("how", line.How)
      .Number("player", line.Player)
      .String("first_name", line.FirstName)
      .String("last_name", line.LastName)
      .String("field", line.Field)
      .String("from", line.From)
      .String("to", line.To);
  json.End();
}

// A line for a terminal: each column as a message shows a value, so that a
// control character in a line written by another hand (a name holding an
// escape sequence, a carriage return that would cover the line) never acts.
void AppendPrintableLine(std::string& out, std::string_view text) {
  for (std::size_t at = 0;;) {
    const std::size_t tab = text.find('\t', at);
    out += Printable(text.substr(at, tab - at));
    if (tab == std::string_view::npos) break;
    out += '\t';
    at = tab + 1;
  }
}

}  // namespace

std::optional<RunFailure> ShowHistory(playerfile::FileOps& files, const HistoryQuery& query,
                                      OutputStream& out) {
  if (!query.Json) out.Write(playerfile::JournalHeader);
  const playerfile::FileResult opened =
      files.Open(query.Path.c_str(), playerfile::Access::ReadOnly);
  // Nothing changed yet: an empty history.
  if (opened.Error == ENOENT) return std::nullopt;
  if (opened.Error != 0) return HostFailure(opened.Error);
  const int fd = static_cast<int>(opened.Value);
  const bool toTerminal = out.ToTerminal();

  playerfile::JournalReader reader(
      [&](const playerfile::JournalLine& line) {
        if (query.Player && line.Player != *query.Player) return;
        if (!query.Since.empty() && line.Time < query.Since) return;
        if (query.Json) {
          AppendJson(out.Buffer(), line);
        } else if (toTerminal) {
          AppendPrintableLine(out.Buffer(), line.Text);
          out.Buffer() += '\n';
        } else {
          out.Buffer() += line.Text;
          out.Buffer() += '\n';
        }
        out.Commit();
      },
      [&](std::int64_t number, std::string_view why) {
        WriteStandardError(
            ErrorLine(query.Path + ":" + std::to_string(number) + ": " + std::string(why)));
      });
  std::vector<std::uint8_t> piece(ReadBytes);
  for (;;) {
    const playerfile::FileResult read = files.Read(fd, piece.data(), piece.size());
    if (read.Error != 0) {
      files.Close(fd);
      return HostFailure(read.Error);
    }
    if (read.Value == 0) break;
    reader.Feed(
        {reinterpret_cast<const char*>(piece.data()), static_cast<std::size_t>(read.Value)});
  }
  reader.Finish();
  files.Close(fd);
  return std::nullopt;
}

}  // namespace cli
