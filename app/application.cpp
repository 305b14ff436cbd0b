#include "application.h"

#include <QMessageBox>
#include <exception>

#include "help/window_placement.h"

std::function<void(const QString&)> Error_Report_Hook;

void Show_Error_Report(const QString& message) {
    if (Error_Report_Hook) {
        Error_Report_Hook(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.adjustSize();
    Centre_On_Screen(box);
    box.exec();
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

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    Run_Reporting_Errors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
