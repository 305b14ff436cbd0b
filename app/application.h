// The application object: its notify() is the default error report. A
// failure thrown inside any handler ends that handler, shows a modal critical
// box with the application's title and the failure's message, and the
// program goes on with the next event.
#pragma once

#include <QApplication>
#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the default error report for `message`. Tests set the hook to read
// the message instead of blocking on the box.
void Show_Error_Report(const QString& message);
extern std::function<void(const QString&)> Error_Report_Hook;

// Runs `handler` with the default error report around it, for handlers that
// are not called from an event (the session manager's).
bool Run_Reporting_Errors(const std::function<void()>& handler);
