// Larchfield: the main window first, then the hidden About box, then the
// message loop. `larchfield DIRECTORY` opens the window there and counts it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "help/about_box.h"
#include "app/main_form.h"
#include "app/start_arguments.h"

int main(int argc, char** argv) {
    const bool chose_platform = app::Prefer_Xcb_Under_Wayland(argc, argv);
    app::TApplication app(argc, argv);  // takes Qt's own options out of argv
    if (chose_platform) app::Forget_Platform_Choice();
    QCoreApplication::setApplicationName(QStringLiteral("larchfield"));

    const app::StartArguments start = app::Parse_Start_Arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (start.usage_error) {
        std::fprintf(stderr, "%s\n", app::kLarchfieldUsage);
        return 2;
    }

    app::TMainForm1 main_form;
    help::TAboutBox about_box;
    main_form.SetAboutBox(&about_box);
    main_form.show();
    if (start.directory) main_form.Open_Start_Directory(app::Start_Directory_Path(*start.directory));
    return app.exec();
}
