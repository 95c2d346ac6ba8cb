#pragma once

// The README's fenced blocks, as the tests that run them as written find
// them: by the heading they stand under, or by their first line.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"

namespace cli::testing {

inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fenced block of a Markdown text: its info string (`sh`, `text`), its
// lines, and where it starts.
struct FencedBlock {
  std::string Info;
  std::vector<std::string> Lines;
  int FirstLine = 0;  // of the opening fence, from 1
};

inline std::vector<FencedBlock> FencedBlocks(const std::string& text) {
  std::vector<FencedBlock> blocks;
  const std::vector<std::string> lines = TextLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("```")) continue;
    FencedBlock block{lines[i].substr(3), {}, static_cast<int>(i + 1)};
    for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) {
      block.Lines.push_back(lines[i]);
    }
    blocks.push_back(block);
  }
  return blocks;
}

inline std::vector<FencedBlock> ReadmeBlocks() { return FencedBlocks(FileText(PLAYEREDIT_README)); }

// The lines of the README's fenced block after `heading`: the first, or the
// one `skip` blocks further; none where there is no such block.
inline std::vector<std::string> ReadmeBlockAfter(const std::string& heading, int skip = 0) {
  const std::string readme = FileText(PLAYEREDIT_README);
  const std::size_t at = readme.find(heading);
  if (at == std::string::npos) return {};
  const int line = static_cast<int>(std::count(readme.begin(), readme.begin() + at, '\n')) + 1;
  for (const FencedBlock& block : FencedBlocks(readme)) {
    if (block.FirstLine > line && skip-- == 0) return block.Lines;
  }
  return {};
}

// The README's fenced block that starts with `first`; none where none does.
inline std::vector<std::string> ReadmeBlockStartingWith(const std::string& first) {
  for (const FencedBlock& block : ReadmeBlocks()) {
    if (!block.Lines.empty() && block.Lines[0] == first) return block.Lines;
  }
  return {};
}

}  // namespace cli::testing
