#include "app/window_frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace app {

namespace {

// A window manager under load may take a while; one that never answers costs
// this much once per showing.
constexpr auto kFrameAnswerWait = std::chrono::milliseconds(500);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* x11_connection() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<uint32_t> property_32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t root_of(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// A running EWMH window manager names a check window on the root, which names
// itself (a manager that has gone leaves the root's word stale), and lists
// what it supports.
bool window_manager_supports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t what) {
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> named = property_32(c, root, check, XCB_ATOM_WINDOW);
    if (named.size() != 1 || property_32(c, named[0], check, XCB_ATOM_WINDOW) != named) return false;
    for (uint32_t supported : property_32(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM))
        if (supported == what) return true;
    return false;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<QMargins> frame_extents(xcb_connection_t* c, xcb_window_t window, xcb_atom_t extents) {
    const std::vector<uint32_t> v = property_32(c, window, extents, XCB_ATOM_CARDINAL);
    if (v.size() != 4) return std::nullopt;
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}

QMargins x11_frame_margins(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (const auto known = frame_extents(c, window, extents)) return *known;

    // One that did not answer for this window will not answer the next time either.
    static xcb_window_t unanswered = XCB_WINDOW_NONE;
    if (window == unanswered) return {};
    const xcb_window_t root = root_of(c, window);
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !window_manager_supports(c, root, request)) return {};

    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = window;
    ask.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The answer is a property on our window; Qt's event loop owns the events,
    // so the property is read until it is there.
    const auto deadline = std::chrono::steady_clock::now() + kFrameAnswerWait;
    do {
        if (const auto answered = frame_extents(c, window, extents)) return *answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    unanswered = window;
    return {};
}

}  // namespace

QMargins frame_margins(QWidget& window) {
    QWidget& top = *window.window();
    const WId id = top.winId();
    if (xcb_connection_t* c = x11_connection()) return x11_frame_margins(c, static_cast<xcb_window_t>(id));
    const QWindow* handle = top.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void ask_for_title_and_border(QWidget& window, bool closable) {
    xcb_connection_t* c = x11_connection();
    if (!c) return;
    const xcb_window_t id = static_cast<xcb_window_t>(window.window()->winId());
    // Motif's hints: flags (functions, decorations), functions, decorations, input mode, status.
    constexpr uint32_t kFunctionsAndDecorations = 1 | 2, kMove = 4, kClose = 32, kBorder = 2, kTitle = 8;
    const uint32_t hints[5] = {kFunctionsAndDecorations, closable ? kMove | kClose : kMove, kBorder | kTitle, 0, 0};
    const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, 5, hints);
    xcb_flush(c);
}

}  // namespace app
