// Larchfield: the main window first, then the hidden About box, then the
// message loop. `larchfield DIRECTORY` opens the window there and counts it.
#include <cstdio>
#include <string>
#include <vector>

#include "application.h"
#include "help/about_box.h"
#include "main_form.h"
#include "start_arguments.h"

int main(int argc, char** argv) {
    const bool chose_platform = Prefer_Xcb_Under_Wayland(argc, argv);
    TApplication app(argc, argv);  // takes Qt's own options out of argv
    if (chose_platform) Forget_Platform_Choice();
    QCoreApplication::setApplicationName(QStringLiteral("larchfield"));

    const StartArguments start = Parse_Start_Arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (start.usage_error) {
        std::fprintf(stderr, "%s\n", kLarchfieldUsage);
        return 2;
    }

    TMainForm1 main_form;
    TAboutBox about_box;
    main_form.SetAboutBox(&about_box);
    main_form.show();
    if (start.directory) main_form.Open_Start_Directory(Start_Directory_Path(*start.directory));
    return app.exec();
}
