// The application object and the default error report. Every handler catches
// its own failures and shows them with show_error_report (through
// run_reporting_errors): the handler ends, a modal critical box shows the
// application's title and the failure's message, and the program goes on
// with the next event. notify() does the same for anything that slips past,
// as a last resort only: Qt defines nothing for an exception leaving a slot.
#pragma once

#include <QApplication>
#include <functional>

namespace app {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text the program goes by: the program's name until the product title
// is set. Kept apart from Qt's application display name, which Qt's X11
// backend would append to every window title.
QString application_title();
void set_application_title(const QString& title);

// Shows the default error report for `message`. Tests set the hook to read
// the message instead of blocking on the box.
void show_error_report(const QString& message);
extern std::function<void(const QString&)> error_report_hook;

// Calls `handler` from the event loop each time the program gets SIGTERM.
// The signal handler only writes a byte to a pipe that the loop watches: no
// Qt call is safe inside it.
void on_termination_signal(std::function<void()> handler);

// Runs `handler` with the default error report around it; false when it failed.
bool run_reporting_errors(const std::function<void()>& handler);

}  // namespace app
