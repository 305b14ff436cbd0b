// Larchfield: the main window first, then the hidden About box, then the
// message loop. `larchfield DIRECTORY` opens the window there and counts it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "help/about_box.h"
#include "app/main_form.h"
#include "app/start_arguments.h"
#include "platform/machine.h"
#include "platform/process_limits.h"

int main(int argc, char** argv) {
    // --help and --version need no display: answered before Qt starts.
    const app::StartArguments early = app::parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (early.help || early.version) {
        std::fputs(early.help ? app::kLarchfieldHelp : app::kLarchfieldVersion, stdout);
        if (!early.help) std::fputc('\n', stdout);
        return 0;
    }
    platform::settle_allocator_arenas();
    platform::raise_descriptor_limit();  // a deep count holds a descriptor per level
    const bool chose_platform = app::prefer_xcb_under_wayland(argc, argv);
    if (const std::string why = app::missing_display_reason(argc, argv); !why.empty()) {
        std::fprintf(stderr, "larchfield: %s\n", why.c_str());
        return 1;
    }
    app::TApplication app(argc, argv);  // takes Qt's own options out of argv
    if (chose_platform) app::forget_platform_choice();
    QCoreApplication::setApplicationName(QStringLiteral("larchfield"));

    const app::StartArguments start = app::parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (start.usage_error) {
        std::fprintf(stderr, "%s\n", app::kLarchfieldUsage);
        return 2;
    }

    app::TMainForm1 main_form;
    app::on_termination_signal([&main_form] { main_form.end_session(app::TMainForm1::SessionEnd::told); });
    help::TAboutBox about_box;
    main_form.set_about_box(&about_box);
    main_form.show();
    if (start.directory) main_form.open_start_directory(app::start_directory_path(*start.directory));
    if (start.scan) main_form.open_start_scan(*start.scan);
    return app.exec();
}
