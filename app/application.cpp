/*
 * Turns exceptions from handlers and event delivery into error reports, and carries SIGTERM from
 * its signal handler into the event loop through a pipe. Reports go to the hook if one is set,
 * else to a modal box under the stored title. The title, hook and pipe are shared by the whole
 * process. The application object must exist before on_termination_signal is called, as the
 * notifier is its child.
 */
#include "app/application.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

// An empty title counts as unset, so setting one brings the program's name back.
QString application_title() { return stored_title().isEmpty() ? QCoreApplication::applicationName() : stored_title(); }
void set_application_title(const QString& title) { stored_title() = title; }

void show_error_report(const QString& message) {
    if (error_report_hook) {
        error_report_hook(message);
        return;
    }
    CentredMessageBox box(QMessageBox::Critical, application_title(), message, QMessageBox::Ok);
    // Messages may quote arbitrary text; as plain text, a "<b>" in one is shown literally.
    box.setTextFormat(Qt::PlainText);
    exec_giving_focus_back(box);
}

namespace {
int termination_pipe[2] = {-1, -1};

extern "C" void note_termination(int) {
    // The signal may land between a failed call and the check of its errno, which write could
    // overwrite.
    const int saved_errno = errno;
    (void)!write(termination_pipe[1], "T", 1);  // full: a byte is waiting already
    errno = saved_errno;
}
}  // namespace

void on_termination_signal(std::function<void()> handler) {
    // Non-blocking matters at both ends: a full pipe cannot stall the signal handler, and the
    // draining loop ends once the pipe is empty. If no pipe can be made, SIGTERM keeps its present
    // action.
    if (termination_pipe[0] < 0 && pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char bytes[64];
        // Bytes left behind would activate the notifier again. Three signals before the loop gets
        // here leave three bytes, taken in one read, and handler runs once.
        while (read(termination_pipe[0], bytes, sizeof bytes) > 0) {
        }
        handler();
    });
    struct sigaction action {};
    action.sa_handler = note_termination;
    sigemptyset(&action.sa_mask);
    // Blocking calls that can be restarted resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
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
    // When delivery throws, the assignment never happens and the event counts as not handled.
    run_reporting_errors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace app
