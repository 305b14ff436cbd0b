// Notices when another client destroys one of our top-level windows
// (XDestroyWindow, as `xdotool windowclose` does). Qt takes no notice of it,
// which would leave a program with no window that never saves and never ends.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <functional>

class OutsideDestroyWatch : public QAbstractNativeEventFilter {
public:
    // `on_destroyed` runs from the event loop once `window`'s native window is gone.
    OutsideDestroyWatch(QWidget& window, std::function<void()> on_destroyed);
    ~OutsideDestroyWatch() override;
    OutsideDestroyWatch(const OutsideDestroyWatch&) = delete;
    OutsideDestroyWatch& operator=(const OutsideDestroyWatch&) = delete;

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> on_destroyed_;
};
