// The application object and the default error report. Every handler catches
// its own failures and shows them with Show_Error_Report (through
// Run_Reporting_Errors): the handler ends, a modal critical box shows the
// application's title and the failure's message, and the program goes on
// with the next event. notify() does the same for anything that slips past,
// as a last resort only: Qt defines nothing for an exception leaving a slot.
#pragma once

#include <QApplication>
#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text the program goes by: the program's name until the product title
// is set. Kept apart from Qt's application display name, which Qt's X11
// backend would append to every window title.
QString Application_Title();
void Set_Application_Title(const QString& title);

// Shows the default error report for `message`. Tests set the hook to read
// the message instead of blocking on the box.
void Show_Error_Report(const QString& message);
extern std::function<void(const QString&)> Error_Report_Hook;

// Runs `handler` with the default error report around it; false when it failed.
bool Run_Reporting_Errors(const std::function<void()>& handler);
