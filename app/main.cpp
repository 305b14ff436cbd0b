// Larchfield: the main window first, then the hidden About box, then the
// message loop.
#include "application.h"
#include "help/about_box.h"
#include "main_form.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("larchfield"));
    TMainForm1 main_form;
    TAboutBox about_box;
    main_form.SetAboutBox(&about_box);
    main_form.show();
    return app.exec();
}
