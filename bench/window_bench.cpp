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
#include "app/directory_list_box.h"
#include "app/drive_combo_box.h"
#include "app/grid_navigation.h"
#include "app/main_form.h"
#include "app/string_grid.h"
#include "bench/bench_arguments.h"
#include "bench/bench_tree.h"
#include "bench/run_command.h"

using namespace analysis;
using namespace settings;
using namespace help;
using namespace app;

namespace {

// The steady clock is not moved by changes to the system time, so a span cannot come out negative
// or jump.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The report's time is the one run_command gives back; the window's is taken here, around the
// click.
double run_report(const std::string& report, const std::string& tree) {
    return run_command({report, "--format", "csv", tree}).seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // Without usable arguments the program ends with status 2, before any tree or folder is made.
    const auto arguments = bench_arguments(argc, argv, "window_bench", 5);
    if (!arguments) return 2;
    start_command_runner();
    const std::string report = arguments->report;
    const int runs = arguments->runs;
    const std::string tree = ensure_bench_tree();

    // Keep the user's settings file out of it.
    const std::string config = std::filesystem::temp_directory_path() / "larchfield-bench-config";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The last argument 0 keeps a platform the caller has already set, so the bench can also run
    // on a real display; XDG_CONFIG_HOME above is overwritten whatever it held. Both must be set
    // before the application object exists, since Qt picks its platform while that is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // A count of one hides the bench's own arguments from Qt. It is a named variable because
    // QApplication takes argc by reference and needs it for its whole life.
    int qt_argc = 1;
    TApplication app(qt_argc, argv);
    TMainForm1 form;
    form.show();
    // Handles the events of the first showing now, so that they do not fall into the first timed
    // click.
    QApplication::processEvents();
    auto measure = [&](const std::string& dir, const char* title) {
        form.settings_window().set_directory(dir);
        std::vector<double> window_times, report_times, gaps_ms;
        run_report(report, dir);  // warm the caches
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // mouseClick delivers its events directly and returns once they are handled; the time
            // below counts on the run being over by then.
            QTest::mouseClick(form.findChild<QPushButton*>("Update_Dir_Info_Button"), Qt::LeftButton);
            window_times.push_back(seconds_since(start));
            // One figure for each click. The largest is printed, not the median, because a single
            // long freeze is what a user would notice.
            gaps_ms.push_back(std::chrono::duration<double, std::milli>(form.run_host().longest_pump_gap()).count());
            report_times.push_back(run_report(report, dir));
        }
        // Medians keep one disturbed run from shifting the ratio: 1.5 s for the window against 1.2
        // s for the report prints 1.25, and above 1 the window is the slower.
        const double w = median(window_times), r = median(report_times);
        std::printf("window run on %s (offscreen, %d runs each, alternated)\n", title, runs);
        std::printf("  window, Update Dir Info          median %.3f s\n", w);
        std::printf("  larchfield-report --format csv   median %.3f s\n", r);
        std::printf("  ratio window / report            %.2f\n", w / r);
        std::printf("  longest gap between two pump dispatches: %.1f ms (worst run)\n",
                    *std::max_element(gaps_ms.begin(), gaps_ms.end()));
        // Shows the finished block before the next long measurement, even when the output goes to
        // a pipe or file.
        std::fflush(stdout);
    };
    measure(tree, "the benchmark tree");

    // Browsing what was counted: into a subdirectory and back up, the rows
    // from the kept tree, timed from the request to the rows painted.
    auto browse = [&](const std::string& root, const std::string& sub, const char* title) {
        // findChild goes by type and object name and gives null when nothing matches, so these
        // names must follow the form's.
        auto* grid = form.findChild<TStringGrid*>("Dir_Name_Size_StringGrid");
        auto* list = form.findChild<TDirectoryListBox*>("DirectoryListBox1");
        form.settings_window().set_directory(root);
        // Counted once and not timed: the steps below browse the result of this run.
        QTest::mouseClick(form.findChild<QPushButton*>("Update_Dir_Info_Button"), Qt::LeftButton);
        std::vector<double> down_ms, up_ms;
        bool kept = true;
        // With 5 runs this makes 20 steps each way.
        for (int i = 0; i < runs * 4; ++i) {
            auto start = std::chrono::steady_clock::now();
            // The row is looked up on every pass, within the timed span. The lookup needs the
            // root's rows in the grid, which the step back up restores for the next pass.
            emit grid->row_opened(subdirectory_row(form.grid(), sub));
            // repaint() paints at once; update() would leave the painting to the event loop, after
            // the clock is read.
            grid->repaint();
            down_ms.push_back(seconds_since(start) * 1000);
            // Checked after the clock is read. One step with another summary turns this false for
            // good.
            kept = kept && form.run_host().run_summary_text().startsWith(QStringLiteral("From the count of "));
            while (list->filling()) QTest::qWait(1);
            // Started only when the directory list has stopped filling, so that its work does not
            // slow the step back up.
            start = std::chrono::steady_clock::now();
            emit grid->up_requested();
            grid->repaint();
            up_ms.push_back(seconds_since(start) * 1000);
            kept = kept && form.run_host().run_summary_text().startsWith(QStringLiteral("From the count of "));
            while (list->filling()) QTest::qWait(1);
        }
        std::printf("browsing the count of %s (offscreen, %d times each)\n", title, runs * 4);
        std::printf("  into %-28s median %.1f ms, worst %.1f ms\n", sub.c_str(), median(down_ms),
                    *std::max_element(down_ms.begin(), down_ms.end()));
        std::printf("  back up                          median %.1f ms, worst %.1f ms\n", median(up_ms),
                    *std::max_element(up_ms.begin(), up_ms.end()));
        // A NO means the times above include steps not served from the kept tree; the exit status
        // stays 0.
        std::printf("  every step from the kept tree    %s\n\n", kept ? "yes" : "NO");
        std::fflush(stdout);
    };
    browse(tree, "dir_0_3", "the benchmark tree");
    browse(ensure_wide_tree(), "d004711", "100,000 subdirectories");

    // A directory of 400,000 subdirectories: chosen in the directory list,
    // listed there and counted, against the report's count of it.
    {
        const std::string wide = ensure_very_wide_tree();
        auto* list = form.findChild<TDirectoryListBox*>("DirectoryListBox1");
        std::vector<double> open_ms, window_times, report_times;
        run_report(report, wide);  // warm the caches
        for (int i = 0; i < runs; ++i) {
            // Goes back to another directory first, so that choosing the wide one is a real change
            // on every pass; the list settles before the clock starts.
            form.settings_window().set_directory(tree);
            while (list->filling()) QTest::qWait(1);
            // One start serves both figures: the time to choose the directory is part of the
            // window's total, so the two must not be added.
            const auto start = std::chrono::steady_clock::now();
            form.settings_window().set_directory(wide);
            open_ms.push_back(seconds_since(start) * 1000);
            // Clicked without waiting for the list, as the two may overlap; the total ends when
            // both are over.
            QTest::mouseClick(form.findChild<QPushButton*>("Update_Dir_Info_Button"), Qt::LeftButton);
            while (list->filling()) QTest::qWait(1);
            window_times.push_back(seconds_since(start));
            report_times.push_back(run_report(report, wide));
        }
        const double w = median(window_times), r = median(report_times);
        std::printf("a directory of 400,000 subdirectories (offscreen, %d runs each, alternated)\n", runs);
        std::printf("  set_directory returns after      median %.1f ms (the list fills in the background)\n",
                    median(open_ms));
        std::printf("  window: chosen, listed, counted  median %.3f s\n", w);
        std::printf("  larchfield-report --format csv   median %.3f s\n", r);
        std::printf("  ratio window / report            %.2f\n\n", w / r);
        std::fflush(stdout);
    }

    // The same tree on tmpfs, which is not a rotational disk: the window and
    // the report then count on their default number of threads.
    if (access("/dev/shm", W_OK) == 0) {
        const std::string shm_base = "/dev/shm/larchfield-bench";
        std::filesystem::create_directories(shm_base);
        measure(ensure_bench_tree(shm_base), "the benchmark tree on tmpfs (several threads)");
        // tmpfs keeps its files in memory, so the tree is removed once measured.
        run_command({"rm", "-rf", "--", shm_base});
    }
    form.hide();
    return 0;
}
