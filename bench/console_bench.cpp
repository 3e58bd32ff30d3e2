// 10 MB of command output through the command runner into the console of
// the loaded plug-in, under the private Xvfb the GUI tests use (or $DISPLAY).
// Reported: wall time from the key press to the end text; the pump's work:
// the main-loop dispatches that changed the console text (the pump ticks),
// added up, and the longest of them; and for the whole main loop (pump,
// the text view's line layout in idle time, scrolling) the busy time and the
// longest single dispatch, i.e. the longest time the main loop was blocked.
// Goal: pump work under 2 s, no tick over 50 ms.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/Harness.h"
#include "project/ProjectAPI.h"
#include "testing/TempDir.h"

namespace {

const size_t kOutputBytes = 10u << 20;

// Processor time of the calling thread, in milliseconds: unlike the wall
// time of a dispatch it does not count the time the machine's other work
// held the processor.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void BM_ConsoleTenMegabytes(benchmark::State& state) {
  std::string why;
  if (!zqhost::Harness::DisplayReady(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  zqtest::TempDir dir("console-bench");
  // Output: 80-character lines, every 40th with a keyword.
  {
    std::ofstream out(dir.file("output.txt"), std::ios::binary);
    size_t written = 0;
    for (size_t line = 0; written < kOutputBytes; ++line) {
      char text[96];
      const int n = std::snprintf(text, sizeof text, "%-79s\n",
                                  (line % 40 == 0 ? "main.c:12: warning: line " + std::to_string(line)
                                                  : "compiling unit " + std::to_string(line))
                                      .c_str());
      out.write(text, n);
      written += size_t(n);
    }
  }
  mkdir(dir.file("tools").c_str(), 0755);
  const std::string loader = dir.file("tools/zq-ploader");
  std::ofstream(loader) << "#!/bin/sh\nexec cat '" << dir.file("output.txt") << "'\n";
  chmod(loader.c_str(), 0755);
  mkdir(dir.file("proj").c_str(), 0755);
  TProject project;
  project.Lists[PL_IsDefault] = {"TRUE"};
  project.WriteProjectToFile(dir.file("proj/demo.proj").c_str());
  const std::string config = dir.file("config/plugins/ZQ-DBG/ZQ-DBG.conf");
  for (const char* d : {"config", "config/plugins", "config/plugins/ZQ-DBG"})
    mkdir(dir.file(d).c_str(), 0755);
  std::string configName = config;
  ConfigFile = &configName[0];
  RestorGlobalSettingsToDefault();
  ConfigFileInformation.BinaryUtilitiesPath = dir.file("tools");
  std::string error;
  ProjInitOpen(&error, project.Path.c_str());
  ProjDeInitAll();
  ConfigFile = nullptr;

  zqhost::Harness h;
  zqhost::Harness::Options options;
  options.configdir = dir.file("config");
  if (!h.Start(ZQ_PLUGIN_SO, options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  GtkWidget* view = h.Find("zq_console");
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  auto finished = [&] {
    GtkTextIter a, b;
    gtk_text_buffer_get_end_iter(buffer, &b);
    a = b;
    gtk_text_iter_backward_chars(&a, 32);
    gchar* tail = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
    const bool done =
        EndsWith(tail, "\nFinished successfully\n\n") || EndsWith(tail, "\nErrors occurred\n\n");
    g_free(tail);
    return done;
  };

  using Clock = std::chrono::steady_clock;
  double wall = 0, busy = 0, longest = 0, over50 = 0, pump = 0, longestTick = 0, ticks = 0, pumpCpu = 0,
         longestTickCpu = 0;
  for (auto _ : state) {
    GMainContext* ctx = g_main_context_default();
    g_main_context_acquire(ctx);
    const auto start = Clock::now();
    zqhost::ActivateKeyBinding("ZQ_DBG", 11);
    GPollFD fds[256];
    while (!finished() && Clock::now() - start < std::chrono::seconds(120)) {
      gint priority = 0, timeout = 0;
      g_main_context_prepare(ctx, &priority);
      const gint n = g_main_context_query(ctx, priority, &timeout, fds, 256);
      g_poll(fds, n < 256 ? n : 256, timeout);
      if (g_main_context_check(ctx, priority, fds, n < 256 ? n : 256)) {
        const gint before = gtk_text_buffer_get_char_count(buffer);
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        g_main_context_dispatch(ctx);
        const double cpu = ThreadCpuMs() - c0;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (gtk_text_buffer_get_char_count(buffer) != before) {
          pump += ms;
          ++ticks;
          pumpCpu += cpu;
          if (cpu > longestTickCpu) longestTickCpu = cpu;
          if (ms > longestTick) longestTick = ms;
        }
        busy += ms;
        if (ms > longest) longest = ms;
        if (ms > 50) ++over50;
      }
    }
    wall += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    g_main_context_release(ctx);
    if (!finished()) state.SkipWithError("the command did not end within 120 s");
    h.Pump(700);  // the runner's job ends after the scroller's last tick
  }
  const double runs = double(state.iterations());
  state.counters["wall_ms"] = wall / runs;
  state.counters["pump_ms"] = pump / runs;
  state.counters["pump_ticks"] = ticks / runs;
  state.counters["pump_cpu_ms"] = pumpCpu / runs;
  state.counters["longest_tick_cpu_ms"] = longestTickCpu;
  state.counters["longest_tick_ms"] = longestTick;
  state.counters["main_loop_busy_ms"] = busy / runs;
  state.counters["longest_dispatch_ms"] = longest;
  state.counters["dispatches_over_50ms"] = over50 / runs;
  h.Stop();
}

BENCHMARK(BM_ConsoleTenMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
