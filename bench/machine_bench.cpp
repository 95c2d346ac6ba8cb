// machine_bench [--passes N] [--changes N] [--launches N]
//
// playeredit on a GlusterFS volume set up as doc/sharing.md says, mounted
// twice on this machine as two machines would mount it
// (support/gluster_volume.h), beside the same work on a local file: the
// editor's edit passes (their time and read and write calls), the live
// view's latency when another program changes the player on screen (on the
// mount: written through the other mount, another machine), and the scripted
// edits (--all --set on 32,767 records) beside dd copying the file with a
// sync. Needs root and FUSE; prints figures and judges nothing.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/editor_run.h"
#include "bench/scripted_edit_bench.h"
#include "playerfile/player_record.h"
#include "support/gluster_volume.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int Records = 64;

struct Settings {
  int Passes = 30;
  int Changes = 30;
  int Launches = 10;
};

double Largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The editor in `folder`, its edit passes and the live view's latency, the
// other program writing through `outside` (empty: the same folder).
bool MeasureEditor(const char* name, const fs::path& folder, const fs::path& outside,
                   const fs::path& sample, const Settings& settings) {
  bench::WriteTiledPlayerFile(sample, folder / "PLAYER.DAT", Records);
  bench::RunOptions options;
  options.Editor = PLAYEREDIT_PATH;
  options.Directory = folder;
  options.OutsideDirectory = outside;
  options.Records = Records;
  bench::EditorRun editor(options);
  if (!editor.WaitForFirstPlayer()) {
    std::printf("%s: the editor did not start\n", name);
    return false;
  }
  std::vector<double> passMs;
  std::vector<double> calls;
  for (int i = 0; i < settings.Passes; ++i) {
    const std::optional<bench::PassCost> cost = editor.Type(bench::EditPass(5000 + i));
    if (!cost) {
      std::printf("%s: an edit pass did not end\n", name);
      return false;
    }
    passMs.push_back(cost->Milliseconds);
    calls.push_back(static_cast<double>(cost->ReadWriteCalls));
  }
  std::vector<double> liveMs;
  const std::size_t at = playerfile::LayoutOf(playerfile::FieldId::Gold).Offset;
  for (int i = 1; i <= settings.Changes; ++i) {
    const std::int32_t gold = 1200 + i;
    const std::optional<bench::LiveCost> cost = editor.ChangeFromOutside(
        at, bench::GoldBytes(gold), 6, "  1.)  Gold: " + std::to_string(gold) + " ");
    if (!cost) {
      std::printf("%s: a change from outside was not shown\n", name);
      return false;
    }
    liveMs.push_back(cost->Milliseconds);
  }
  editor.Leave();
  std::printf("%s\n", name);
  std::printf("  edit pass: median %.2f ms, slowest %.2f ms; read and write calls median %.0f\n",
              bench::Median(passMs), Largest(passMs), bench::Median(calls));
  std::printf("  a change from outside on screen: median %.1f ms, slowest %.1f ms\n",
              bench::Median(liveMs), Largest(liveMs));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--passes") == 0) settings.Passes = value;
    if (std::strcmp(argv[i], "--changes") == 0) settings.Changes = value;
    if (std::strcmp(argv[i], "--launches") == 0) settings.Launches = value;
  }
  testsupport::GlusterVolume volume(testsupport::DocumentedGlusterSetting());
  if (!volume.Unavailable().empty()) {
    std::fprintf(stderr, "machine_bench: %s\n", volume.Unavailable().c_str());
    return 1;
  }
  testsupport::ScratchDir local;
  const fs::path sample = local.Path / "sample.dat";
  if (!bench::WriteSamplePlayerFile(SAMPLE_TOOL_PATH, sample)) {
    std::fprintf(stderr, "machine_bench: no sample file\n");
    return 1;
  }
  std::printf("%d records; %d edit passes, %d changes from outside each\n\n", Records,
              settings.Passes, settings.Changes);
  bool ok = MeasureEditor("a local file", local.Path, {}, sample, settings);
  ok = MeasureEditor("the GlusterFS mount B, the other program writing through mount A", volume.B(),
                     volume.A(), sample, settings) &&
       ok;
  for (const auto& [name, folder] :
       {std::pair<const char*, fs::path>{"a local file", local.Path / "edits"},
        std::pair<const char*, fs::path>{"the GlusterFS mount", volume.A() / "edits"}}) {
    fs::create_directories(folder);
    std::printf("\nScripted edits on %s:", name);
    bench::ScriptedEditSettings edits;
    edits.Editor = PLAYEREDIT_PATH;
    edits.Sample = sample;
    edits.Folder = folder;
    edits.Rounds = 3;
    edits.RunsARound = settings.Launches;
    edits.PeakMemoryTool = PEAK_MEMORY_PATH;
    edits.DdBlock = "1M";
    ok = bench::BenchScriptedEdits(edits) && ok;
  }
  return ok ? 0 : 1;
}
