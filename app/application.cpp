#include "app/application.h"

#include <exception>

#include "app/message_box.h"
#include "app/window_placement.h"

namespace app {

std::function<void(const QString&)> error_report_hook;

namespace {
QString& stored_title() {
    static QString title;
    return title;
}
}  // namespace

QString application_title() { return stored_title().isEmpty() ? QCoreApplication::applicationName() : stored_title(); }
void set_application_title(const QString& title) { stored_title() = title; }

void show_error_report(const QString& message) {
    if (error_report_hook) {
        error_report_hook(message);
        return;
    }
    CentredMessageBox box(QMessageBox::Critical, application_title(), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    exec_giving_focus_back(box);
}

bool run_reporting_errors(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        show_error_report(QString::fromUtf8(e.what()));
    } catch (...) {
        show_error_report(QStringLiteral("Unknown failure"));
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
    run_reporting_errors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace app
