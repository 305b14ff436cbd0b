#include "application.h"

#include <exception>

#include "help/message_box.h"
#include "help/window_placement.h"

std::function<void(const QString&)> Error_Report_Hook;

namespace {
QString& Title() {
    static QString title;
    return title;
}
}  // namespace

QString Application_Title() { return Title().isEmpty() ? QCoreApplication::applicationName() : Title(); }
void Set_Application_Title(const QString& title) { Title() = title; }

void Show_Error_Report(const QString& message) {
    if (Error_Report_Hook) {
        Error_Report_Hook(message);
        return;
    }
    CentredMessageBox box(QMessageBox::Critical, Application_Title(), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    Exec_Giving_Focus_Back(box);
}

bool Run_Reporting_Errors(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        Show_Error_Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Show_Error_Report(QStringLiteral("Unknown failure"));
    }
    return false;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // What desktops match the window to its launcher entry by.
    setDesktopFileName(QStringLiteral("larchfield"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Handlers catch their own failures; this is for whatever slips past them.
    bool handled = false;
    Run_Reporting_Errors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
