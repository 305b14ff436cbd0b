#include "outside_destroy_watch.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

OutsideDestroyWatch::OutsideDestroyWatch(QWidget& window, std::function<void()> on_destroyed)
    : window_(&window), on_destroyed_(std::move(on_destroyed)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

OutsideDestroyWatch::~OutsideDestroyWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool OutsideDestroyWatch::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
    if (event_type != "xcb_generic_event_t" || !window_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Our own destruction drops the id from the widget first, so a match is someone else's doing.
    const WId id = window_->internalWinId();
    if (id == 0 || destroyed->window != static_cast<xcb_window_t>(id)) return false;
    // Not from inside Qt's event dispatch: the handler may open modal boxes.
    QTimer::singleShot(0, window_.data(), on_destroyed_);
    return false;
}
