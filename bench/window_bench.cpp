// make bench: a full run through the window (offscreen, by clicking "Update
// Dir Info") against larchfield-report on the benchmark tree, and how long
// the window went without dispatching events during the run.
#include <unistd.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/application.h"
#include "app/main_form.h"
#include "bench_tree.h"
#include "run_command.h"
#include "ui_main_form.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double run_report(const std::string& report, const std::string& tree) {
    return Run_Command({report, "--format", "csv", tree}).seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench LARCHFIELD-REPORT [RUNS]\n");
        return 2;
    }
    const std::string report = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string tree = Ensure_Bench_Tree();

    // Keep the user's settings file out of it.
    const std::string config = std::filesystem::temp_directory_path() / "larchfield-bench-config";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    int qt_argc = 1;
    TApplication app(qt_argc, argv);
    TMainForm1 form;
    form.show();
    QApplication::processEvents();
    auto measure = [&](const std::string& dir, const char* title) {
        form.SetDirectory(dir);
        std::vector<double> window_times, report_times, gaps_ms;
        run_report(report, dir);  // warm the caches
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            QTest::mouseClick(form.Form().Update_Dir_Info_Button, Qt::LeftButton);
            window_times.push_back(seconds_since(start));
            gaps_ms.push_back(std::chrono::duration<double, std::milli>(form.LongestPumpGap()).count());
            report_times.push_back(run_report(report, dir));
        }
        const double w = Median(window_times), r = Median(report_times);
        std::printf("window run on %s (offscreen, %d runs each, alternated)\n", title, runs);
        std::printf("  window, Update Dir Info          median %.3f s\n", w);
        std::printf("  larchfield-report --format csv   median %.3f s\n", r);
        std::printf("  ratio window / report            %.2f\n", w / r);
        std::printf("  longest gap between two pump dispatches: %.1f ms (worst run)\n",
                    *std::max_element(gaps_ms.begin(), gaps_ms.end()));
        std::fflush(stdout);
    };
    measure(tree, "the benchmark tree");

    // The same tree on tmpfs, which is not a rotational disk: the window and
    // the report then count on their default number of threads.
    if (access("/dev/shm", W_OK) == 0) {
        const std::string shm_base = "/dev/shm/larchfield-bench";
        std::filesystem::create_directories(shm_base);
        measure(Ensure_Bench_Tree(shm_base), "the benchmark tree on tmpfs (several threads)");
        Run_Command({"rm", "-rf", "--", shm_base});
    }
    form.hide();
    return 0;
}
