#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// A text as a JSON string, quotes included, appended to `out`: quotes and
// backslashes escaped, every control character (C0, DEL, C1) as \uXXXX or
// its short form, so a line stays one line; a byte that is not part of a
// UTF-8 character as U+FFFD, so what comes out is always valid JSON.
void AppendJsonString(std::string& out, std::string_view utf8);

// One JSON object on one line (JSON Lines, for jq and the like), appended
// to `out` member by member; End() closes it and ends the line. Keys are
// the program's own column names and are written as they are.
class JsonLine {
 public:
  explicit JsonLine(std::string& out) : out_(out) { out_ += '{'; }

  JsonLine& Number(std::string_view key, std::int64_t value);
  JsonLine& String(std::string_view key, std::string_view utf8);
  JsonLine& Null(std::string_view key);
  void End() { out_ += "}\n"; }

 private:
  void Key(std::string_view key);

  std::string& out_;
  bool first_ = true;
};

}  // namespace cli
