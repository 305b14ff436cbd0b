// make bench: the window's memory with the Map open on a tree of 3.25M files
// (bench_tree.h's large tree): the count through the window, the kept tree,
// the map laid out and painted. Peak and current resident memory, from
// /proc/self/status, and resident once malloc has given back what it keeps
// free. With --closed the Map is never opened, for comparison. With --shot PREFIX DIR it shows the main window and
// the Map of DIR side by side, in a light and a dark palette, and saves the
// screen as PREFIX-light.png and PREFIX-dark.png.
#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/application.h"
#include "app/kept_tree_map.h"
#include "app/main_form.h"
#include "app/map_window.h"
#include "app/string_grid.h"
#include "app/treemap_view.h"
#include "bench/bench_tree.h"
#include "platform/machine.h"

using namespace app;

namespace {

// Returns the number on the line that starts with `field`, or -1 if there is none. The field must
// include its colon: for "VmRSS:" n is 6, and n + 1 also steps over the tab after it. atol then
// skips the padding and stops at the unit.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

QPalette dark_palette() {
    QPalette p(QColor(0x2a, 0x2e, 0x32));
    p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc));
    // setColor without a group sets the colour for every group, so the greyed colours for disabled
    // widgets must come after the calls above, or those would overwrite them.
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x84, 0x88));
    return p;
}

// Starts a count the way a user would, by a click on the form's button. The button is looked up by
// object name, so the string must match the form's. The callers use the results as soon as this
// returns.
void count(TMainForm1& form, const std::string& dir) {
    form.settings_window().set_directory(dir);
    QTest::mouseClick(form.findChild<QPushButton*>("Update_Dir_Info_Button"), Qt::LeftButton);
}

int shoot(const char* prefix, const std::string& dir) {
    // Taken before the loop changes the application's palette, so that the light pass has the
    // original to set.
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        // Set on the application and before the form is built, so that the main window and the Map
        // both start out with it.
        QApplication::setPalette(dark ? dark_palette() : light);
        TMainForm1 form;
        form.move(10, 40);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return 1;
        count(form, dir);
        form.findChild<QAction*>("Map_Option")->trigger();
        // Asked for only after the action above has been triggered, as that is what opens the Map.
        MapWindow* map = form.map_window();
        map->resize(760, 520);
        // frameGeometry() includes the window manager's border, which is known only once the form
        // is on the screen; hence the wait before this. The Map then stands 12 pixels clear of the
        // form.
        map->move(form.frameGeometry().right() + 12, 40);
        if (!QTest::qWaitForWindowExposed(map)) return 1;
        // The largest row current, so that the highlight shows.
        int largest = analysis::kFirstDataRow;
        // Only a strictly larger row takes over, so the first of equals wins: sizes 5, 9, 9 pick
        // the second row. With no further rows the first data row stays.
        for (int row = largest; row < form.grid().RowCount(); ++row)
            if (form.grid().info(row).size_bytes() > form.grid().info(largest).size_bytes()) largest = row;
        form.findChild<TStringGrid*>("Dir_Name_Size_StringGrid")->set_current_cell(0, largest);
        QTest::qWait(400);
        const std::string file = std::string(prefix) + (dark ? "-dark.png" : "-light.png");
        // Window 0 is the whole screen, which is how both windows come into one picture.
        if (!map->screen()->grabWindow(0).save(QString::fromStdString(file))) return 1;
        std::printf("%s\n", file.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::settle_allocator_arenas();  // as the window's own main does
    // Keep the user's settings file out of it.
    const std::string config = std::filesystem::temp_directory_path() / "larchfield-bench-config";
    std::filesystem::create_directories(config);
    // Overwrites any value already set, and must run before the application and the form are
    // created, so that they find the temporary folder from the start.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const bool shot = argc == 4 && std::strcmp(argv[1], "--shot") == 0;
    // The last argument 0 keeps a platform the caller has chosen. Qt picks its platform when the
    // application is constructed, so this has to come first. Screenshots need a real screen and
    // are left out.
    if (!shot) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt is told of the program's name alone, so it does not see the benchmark's own options.
    int qt_argc = 1;
    TApplication application(qt_argc, argv);
    if (shot) return shoot(argv[2], argv[3]);

    const bool closed = argc == 2 && std::strcmp(argv[1], "--closed") == 0;
    const std::string tree = ensure_large_tree();
    std::printf("the window with the Map %s on the large tree (3.25M files, 361,111 directories)\n",
                closed ? "never opened" : "open");
    std::printf("  at start                     %6.1f MiB resident\n", status_kib("VmRSS:") / 1024.0);
    TMainForm1 form;
    form.show();
    QApplication::processEvents();
    if (!closed) {
        form.findChild<QAction*>("Map_Option")->trigger();
        form.map_window()->resize(1280, 800);
        QApplication::processEvents();
    }
    // A weak pointer, because a shared one would itself keep the previous tree alive and spoil the
    // check for whether it was released.
    std::weak_ptr<const analysis::KeptTree> last;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        count(form, tree);
        const double counted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Must be printed before `last` is moved on to the new tree, since it asks about the tree
        // of the run before.
        if (run > 0) std::printf("  the last run's tree is %s\n", last.expired() ? "gone" : "still held");
        last = form.analysis().kept_tree();
        if (closed) {
            std::printf("  run %d: counted in %.2f s; %6.1f MiB resident, peak %.1f MiB", run + 1, counted,
                        status_kib("VmRSS:") / 1024.0, status_kib("VmHWM:") / 1024.0);
            // Hands free heap pages back to the system. The figures above are printed first so
            // that they show the memory before this; the line is then finished with the lower
            // reading. The peak is a high-water mark and does not fall.
            malloc_trim(0);
            std::printf("; %.1f MiB once trimmed\n", status_kib("VmRSS:") / 1024.0);
            continue;
        }
        const auto painted_at = std::chrono::steady_clock::now();
        // Renders the view into a pixmap, which stays allocated until the end of the run and so is
        // still there when the memory is read below.
        const QPixmap painted = form.map_window()->view()->grab();
        const double paint_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - painted_at).count();
        const KeptTreeMap* source = form.map_window()->source();
        std::printf("  run %d: counted in %.2f s; the map laid out and painted in %.0f ms, %zu cells\n", run + 1,
                    counted, paint_ms, form.map_window()->view()->treemap_layout().cells.size());
        // The tree reports bytes, hence 1048576, while the status file counts in KiB, hence 1024.
        // Without a source the tree is shown as 0.0.
        std::printf("         kept tree %.1f MiB; %6.1f MiB resident, peak %.1f MiB",
                    source ? source->tree().memory_bytes() / 1048576.0 : 0.0, status_kib("VmRSS:") / 1024.0,
                    status_kib("VmHWM:") / 1024.0);
        malloc_trim(0);
        std::printf("; %.1f MiB once trimmed\n", status_kib("VmRSS:") / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
