#include "cli/history.h"

#include <string_view>

#include "cli/journal_scan.h"
#include "cli/json_line.h"
#include "playerfile/journal_file.h"

namespace cli {

namespace {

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

}  // namespace

std::optional<RunFailure> ShowHistory(playerfile::FileOps& files, const HistoryQuery& query,
                                      OutputStream& out) {
  if (!query.Json) out.Write(playerfile::JournalHeader);
  // A journal not made yet is an empty history: the header alone.
  return ScanJournal(
             files, query.Path,
             [&](const playerfile::JournalLine& line) {
               if (query.Player && line.Player != *query.Player) return;
               if (!query.Since.empty() && line.Time < query.Since) return;
               if (query.Json) {
                 AppendJson(out.Buffer(), line);
               } else {
                 out.Buffer() += line.Text;
                 out.Buffer() += '\n';
               }
               out.Commit();
             },
             true, query.FileName)
      .Failure;
}

}  // namespace cli
