// The program as a user meets it: started on an X server of the test's own
// (Xvfb), with a window manager (openbox) or none, driven by keys (xdotool)
// and measured through the X server. Skipped where those programs are missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_tree.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The environment with `changes` applied; an empty value removes the variable.
std::vector<std::string> environment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) env.push_back(name + "=" + value);
    return env;
}

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // `keep_fd` stays open in the child (Xvfb's -displayfd). The program
    // under test keeps the test's stderr: its warnings and sanitizer reports
    // belong in the test's output.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd = -1,
               bool keep_stderr = false) {
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            if (!keep_stderr) dup2(null, 2);
            for (int fd = 3; fd < 256; ++fd)
                if (fd != keep_fd) close(fd);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        return pid_ > 0;
    }

    pid_t pid() const { return pid_; }

    bool ended(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return true;
        return eventually(
            [this] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                return true;
            },
            limit);
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!ended(3s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << f.left << "," << f.top << " " << f.width << "x" << f.height;
}

// An X server of the test's own, optionally with openbox on it.
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

class Desktop : public testing::Test {
protected:
    void start(bool with_window_manager) {
        xvfb_path_ = find_program("Xvfb");
        xdotool_path_ = find_program("xdotool");
        const std::string openbox = find_program("openbox");
        if (xvfb_path_.empty() || xdotool_path_.empty() || (with_window_manager && openbox.empty()))
            GTEST_SKIP() << "needs Xvfb, xdotool" << (with_window_manager ? " and openbox" : "");
        ASSERT_EQ(access(LARCHFIELD_PROGRAM, X_OK), 0) << LARCHFIELD_PROGRAM;

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_TRUE(xvfb_.start({xvfb_path_, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"},
                                environment({}), fds[1]));
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char ch = 0;
        while (poll(&ready, 1, 10000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        x_ = xcb_connect(display_.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        // The program's answers to pings come as events sent to the root.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_);

        if (with_window_manager) {
            // The window manager is part of the test's desktop: it keeps the
            // system's own set-up (rc.xml, its theme), which the program never sees.
            ASSERT_TRUE(
                wm_.start({openbox, "--sm-disable"}, environment({{"DISPLAY", display_},
                                                                  {"XDG_CONFIG_DIRS", "/etc/xdg"},
                                                                  {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}})));
            ASSERT_TRUE(eventually([&] {
                return !cardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
            })) << "openbox did not start";
        }
    }

    void TearDown() override {
        program_.stop();
        wm_.stop();
        if (x_) xcb_disconnect(x_);
        xvfb_.stop();
    }

    void start_program(std::map<std::string, std::string> env = {}, const std::vector<std::string>& args = {}) {
        env["DISPLAY"] = display_;
        env["QT_QPA_PLATFORM"] = "xcb";
        env["XDG_CONFIG_HOME"] = config_.root();
        std::vector<std::string> argv{LARCHFIELD_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(program_.start(argv, environment(env), -1, true));
    }

    // ---- the X server's view ------------------------------------------------

    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : 0;
    }

    std::string property_bytes(xcb_window_t w, const char* name, xcb_atom_t type) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(x_, xcb_get_property(x_, 0, w, atom(name), type, 0, 4096), nullptr), &std::free);
        if (!reply || reply->type == XCB_ATOM_NONE) return {};
        const int bytes = xcb_get_property_value_length(reply.get());
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(bytes));
    }

    std::vector<uint32_t> cardinals(xcb_window_t w, const char* name, xcb_atom_t type) {
        const std::string bytes = property_bytes(w, name, type);
        std::vector<uint32_t> values(bytes.size() / 4);
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    std::string title(xcb_window_t w) { return property_bytes(w, "_NET_WM_NAME", atom("UTF8_STRING")); }

    // The program's mapped windows: its top-levels and any open menu.
    std::vector<xcb_window_t> program_windows() {
        std::vector<xcb_window_t> found;
        std::function<void(xcb_window_t)> walk = [&](xcb_window_t w) {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(x_, xcb_query_tree(x_, w), nullptr), &std::free);
            if (!tree) return;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                const xcb_window_t child = children[i];
                std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                    xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, child), nullptr), &std::free);
                const std::vector<uint32_t> pid = cardinals(child, "_NET_WM_PID", XCB_ATOM_CARDINAL);
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && pid.size() == 1 &&
                    static_cast<pid_t>(pid[0]) == program_.pid())
                    found.push_back(child);
                else walk(child);
            }
        };
        walk(root_);
        return found;
    }

    // The mapped window of the program with exactly this title, once the
    // window manager (if any) has framed it.
    std::optional<xcb_window_t> window_titled(const std::string& wanted) {
        for (xcb_window_t w : program_windows())
            if (title(w) == wanted &&
                (wm_.pid() <= 0 || cardinals(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4))
                return w;
        return std::nullopt;
    }

    // Whether the keyboard's focus is `w` or inside it: keys typed before
    // that would go elsewhere.
    bool has_focus(xcb_window_t w) {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr), &std::free);
        for (xcb_window_t at = focus ? focus->focus : XCB_NONE; at != XCB_NONE && at != root_;) {
            if (at == w) return true;
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(x_, xcb_query_tree(x_, at), nullptr), &std::free);
            at = tree ? tree->parent : XCB_NONE;
        }
        return false;
    }

    xcb_window_t wait_for_window(const std::string& title) {
        std::optional<xcb_window_t> w;
        EXPECT_TRUE(eventually([&] { return (w = window_titled(title)).has_value(); })) << "no window " << title;
        return w.value_or(0);
    }

    std::vector<uint32_t> extents(xcb_window_t w) {
        std::vector<uint32_t> e = cardinals(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);  // left, right, top, bottom
        if (e.size() != 4) e = {0, 0, 0, 0};
        return e;
    }

    Frame frame_of(xcb_window_t w) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
            xcb_get_geometry_reply(x_, xcb_get_geometry(x_, w), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
            xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, w, root_, 0, 0), nullptr), &std::free);
        if (!size || !place) return {};
        const std::vector<uint32_t> e = extents(w);
        return Frame{place->dst_x - static_cast<int>(e[0]), place->dst_y - static_cast<int>(e[2]),
                     size->width + static_cast<int>(e[0] + e[1]), size->height + static_cast<int>(e[2] + e[3])};
    }

    // Within a pixel of the screen's centre, frame and all.
    void expect_centred(xcb_window_t w) {
        const Frame frame = frame_of(w);
        EXPECT_LE(std::abs(2 * frame.left + frame.width - kScreenWidth), 2) << frame;
        EXPECT_LE(std::abs(2 * frame.top + frame.height - kScreenHeight), 2) << frame;
    }

    // A client message to the window manager about `w`, as a pager or the
    // window's own buttons send it.
    void send_to_window_manager(xcb_window_t w, const char* type, const std::vector<uint32_t>& data) {
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = w;
        ask.type = atom(type);
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) ask.data.data32[i] = data[i];
        xcb_send_event(x_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ask));
        xcb_flush(x_);
    }

    // Whether the program's event loop answers a ping at `w`: every event
    // that reached it before has been taken.
    bool pinged(xcb_window_t w) {
        const uint32_t stamp = ++pings_;
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = w;
        ping.type = atom("WM_PROTOCOLS");
        ping.data.data32[0] = atom("_NET_WM_PING");
        ping.data.data32[1] = stamp;
        ping.data.data32[2] = w;
        xcb_send_event(x_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        xcb_flush(x_);
        return eventually(
            [&] {
                while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
                    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
                    const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    if (answer->data.data32[0] == atom("_NET_WM_PING") && answer->data.data32[1] == stamp) return true;
                }
                return false;
            },
            5s);
    }

    // Waits until what was asked so far has been handled, where there is
    // nothing to see when it has (a request turned back): the window manager
    // answers a later request of ours, frame extents for a window of our own,
    // and then the program at `w` answers two pings, the second once what the
    // first let through has been delivered.
    bool settled(xcb_window_t w) {
        if (wm_.pid() > 0) {
            const xcb_window_t probe = xcb_generate_id(x_);
            xcb_create_window(x_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            send_to_window_manager(probe, "_NET_REQUEST_FRAME_EXTENTS", {});
            const bool answered =
                eventually([&] { return cardinals(probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4; }, 5s);
            xcb_destroy_window(x_, probe);
            xcb_flush(x_);
            if (!answered) return false;
        }
        return pinged(w) && pinged(w);
    }

    // ---- the user's side --------------------------------------------------------

    void keys(const std::string& keys) {
        Child xdotool;
        ASSERT_TRUE(
            xdotool.start({xdotool_path_, "key", "--clearmodifiers", keys}, environment({{"DISPLAY", display_}})));
        ASSERT_TRUE(xdotool.ended(5s));
    }

    // Opens a menu by its Alt key, waits for it to drop, then picks an item.
    void menu(const std::string& menu_key, const std::string& item_key) {
        const std::size_t before = program_windows().size();
        keys("alt+" + menu_key);
        ASSERT_TRUE(eventually([&] { return program_windows().size() > before; }, 5s))
            << "menu " << menu_key << " did not open";
        keys(item_key);
    }

    void exit_by_keys() {
        menu("f", "x");
        EXPECT_TRUE(program_.ended(10s)) << "File, Exit did not end the program";
    }

    std::map<std::string, std::string> settings() {
        std::map<std::string, std::string> keys;
        std::ifstream in(config_.path("larchfld.ini"));
        for (std::string line; std::getline(in, line);)
            if (const auto eq = line.find('='); eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        return keys;
    }

    TempTree config_;
    Child program_;
    std::string display_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    uint32_t pings_ = 0;

private:
    Child xvfb_, wm_;
    std::string xvfb_path_, xdotool_path_;
};

class WithAWindowManager : public Desktop {
protected:
    void SetUp() override { start(true); }
};

class WithoutAWindowManager : public Desktop {
protected:
    void SetUp() override { start(false); }
};

TEST_F(WithAWindowManager, TheFrameStandsWhereTheFileSaysStartAfterStart) {
    struct Cycle {
        const char* file;  // nullptr: as the last cycle left it
        Frame frame;
    };
    const Cycle cycles[] = {
        {nullptr, {4, 20, 593, 357}},  // first start: no file yet
        {nullptr, {4, 20, 593, 357}},
        {nullptr, {4, 20, 593, 357}},
        {"[]\nwindow_top_posn=150\nwindow_left_posn=90\nwindow_Width=640\nwindow_Height=400\n", {90, 150, 640, 400}},
        {nullptr, {90, 150, 640, 400}},
    };
    for (const Cycle& cycle : cycles) {
        if (cycle.file) config_.write("larchfld.ini", cycle.file);
        start_program();
        const xcb_window_t main = wait_for_window("Larchfield v1.0");
        EXPECT_TRUE(eventually([&] { return frame_of(main) == cycle.frame; }, 3s))
            << "frame " << frame_of(main) << ", wanted " << cycle.frame;
        exit_by_keys();
        if (HasFailure()) return;
        EXPECT_EQ(settings()["window_top_posn"], std::to_string(cycle.frame.top));
        EXPECT_EQ(settings()["window_left_posn"], std::to_string(cycle.frame.left));
    }
}

TEST_F(WithAWindowManager, TitlesAreTheirOwnTextsAlone) {
    // No viewer on the path: the readme item answers with an Information box.
    start_program({{"PATH", "/nonexistent"}});
    const xcb_window_t main = wait_for_window("Larchfield v1.0");
    EXPECT_EQ(property_bytes(main, "WM_NAME", XCB_ATOM_STRING), "Larchfield v1.0");
    EXPECT_EQ(property_bytes(main, "_NET_WM_ICON_NAME", atom("UTF8_STRING")), "Larchfield v1.0");

    menu("h", "a");
    ASSERT_NE(wait_for_window("About Larchfield v1.0 ..."), 0u);
    keys("Return");
    ASSERT_TRUE(eventually([&] { return !window_titled("About Larchfield v1.0 ..."); }));

    menu("h", "v");
    ASSERT_NE(wait_for_window("Information"), 0u);
    keys("Return");
    ASSERT_TRUE(eventually([&] { return !window_titled("Information"); }));
    exit_by_keys();
}

// Motif's hints as the program asked for them: functions and decorations.
constexpr uint32_t kMotifMove = 4, kMotifMaximize = 16, kMotifClose = 32;
constexpr uint32_t kMotifBorder = 2, kMotifTitle = 8, kMotifMaximizeButton = 64;

class ABox : public Desktop, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { start(GetParam()); }
};

// The About box: a title bar that can only move it, centred, with and
// without a window manager. Openbox draws close and minimize buttons on
// every title bar whatever the hints say; the box turns both requests back.
TEST_P(ABox, TheAboutBoxStandsCentredWithATitleBarAndNoButtons) {
    start_program();
    wait_for_window("Larchfield v1.0");
    menu("h", "a");
    const xcb_window_t about = wait_for_window("About Larchfield v1.0 ...");
    expect_centred(about);
    const std::vector<uint32_t> motif = cardinals(about, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[1], kMotifMove) << "functions: move alone";
    EXPECT_EQ(motif[2], kMotifBorder | kMotifTitle) << "decorations: a border and a title";
    if (GetParam()) {
        const std::vector<uint32_t> e = extents(about);
        EXPECT_GT(e[2], e[0] + 4) << "a title bar";
        const std::vector<uint32_t> allowed = cardinals(about, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM);
        for (const char* action :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            EXPECT_EQ(std::count(allowed.begin(), allowed.end(), atom(action)), 0) << action;
        // The buttons openbox draws anyway: close, then minimize.
        send_to_window_manager(about, "_NET_CLOSE_WINDOW", {0, 1});
        ASSERT_TRUE(settled(about));
        EXPECT_TRUE(window_titled("About Larchfield v1.0 ...")) << "closed by the window manager";
        send_to_window_manager(about, "WM_CHANGE_STATE", {3});  // IconicState
        ASSERT_TRUE(settled(about));
        EXPECT_TRUE(eventually([&] { return window_titled("About Larchfield v1.0 ...").has_value(); }, 5s))
            << "minimized out of sight";
    }
    keys("Return");
    ASSERT_TRUE(eventually([&] { return !window_titled("About Larchfield v1.0 ..."); }));
    exit_by_keys();
}

// The information box: a dialog's frame, a title and a close button at most.
TEST_P(ABox, TheInformationBoxHasADialogsFrame) {
    start_program({{"PATH", "/nonexistent"}});  // no viewer: the readme item answers with a box
    wait_for_window("Larchfield v1.0");
    menu("h", "v");
    const xcb_window_t box = wait_for_window("Information");
    expect_centred(box);
    const std::vector<uint32_t> motif = cardinals(box, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[1], kMotifMove | kMotifClose) << "functions: move and close";
    EXPECT_EQ(motif[2], kMotifBorder | kMotifTitle) << "decorations: a border and a title";
    if (GetParam()) {
        const std::vector<uint32_t> allowed = cardinals(box, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM);
        for (const char* action :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            EXPECT_EQ(std::count(allowed.begin(), allowed.end(), atom(action)), 0) << action;
        send_to_window_manager(box, "WM_CHANGE_STATE", {3});  // minimize, which openbox offers anyway
        ASSERT_TRUE(settled(box));
        EXPECT_TRUE(eventually([&] { return window_titled("Information").has_value(); }, 5s))
            << "minimized out of sight";
    }
    keys("Return");
    ASSERT_TRUE(eventually([&] { return !window_titled("Information"); }));
    exit_by_keys();
}

INSTANTIATE_TEST_SUITE_P(Desktop, ABox, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "UnderOpenbox" : "WithoutAWindowManager");
});

// The main window asks for no maximize button, but openbox gives one to every
// window that can be resized: the window takes its size back.
TEST_F(WithAWindowManager, TheMainWindowIsNotMaximized) {
    start_program();
    const xcb_window_t main = wait_for_window("Larchfield v1.0");
    ASSERT_TRUE(eventually([&] { return frame_of(main) == Frame{4, 20, 593, 357}; }, 3s));
    const std::vector<uint32_t> motif = cardinals(main, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[1] & kMotifMaximize, 0u) << "functions: no maximize";
    EXPECT_EQ(motif[2] & kMotifMaximizeButton, 0u) << "decorations: no maximize button";
    // What a title bar's maximize button or a task bar asks for.
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = main;
    ask.type = atom("_NET_WM_STATE");
    ask.data.data32[0] = 1;  // add
    ask.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    ask.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    ask.data.data32[3] = 1;
    xcb_send_event(x_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(x_);
    ASSERT_TRUE(settled(main));
    EXPECT_TRUE(eventually(
        [&] {
            return frame_of(main) == Frame{4, 20, 593, 357} && cardinals(main, "_NET_WM_STATE", XCB_ATOM_ATOM).empty();
        },
        3s))
        << "frame " << frame_of(main);
    exit_by_keys();
}

TEST_F(WithAWindowManager, TheErrorReportStandsCentredUnderTheProgramsName) {
    config_.write("larchfld.ini", "[]\nMainForm1.DriveComboBox1.Drive=/no/such/volume\n");
    start_program();
    const xcb_window_t box = wait_for_window("larchfield");
    expect_centred(box);
    const std::vector<uint32_t> motif = cardinals(box, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[1], kMotifMove | kMotifClose) << "a dialog's functions: move and close";
    keys("Return");
    ASSERT_TRUE(eventually([&] { return !window_titled("larchfield"); }));
    exit_by_keys();
}

TEST_F(WithoutAWindowManager, KeysWorkAtStartAndAfterAModalBoxWithoutAClick) {
    start_program();
    wait_for_window("Larchfield v1.0");
    menu("h", "a");
    ASSERT_NE(wait_for_window("About Larchfield v1.0 ..."), 0u);
    keys("Return");
    ASSERT_TRUE(eventually([&] { return !window_titled("About Larchfield v1.0 ..."); }));
    exit_by_keys();
    EXPECT_EQ(settings()["window_top_posn"], "20");
}

// The X11 backend turns the Menu key into a menu request of its own as well:
// one menu opens, and none comes after it.
TEST_F(WithoutAWindowManager, F6ThenTheMenuKeyOrShiftF10OpensOneRowMenu) {
    TempTree tree;
    tree.file("sub/f", 1024);
    start_program({}, {tree.root()});
    const xcb_window_t main_window = wait_for_window("Larchfield v1.0");
    ASSERT_TRUE(eventually([&] { return has_focus(main_window); }, 5s)) << "the window never took the keyboard";
    const std::size_t alone = program_windows().size();
    keys("F6");
    for (const char* key : {"Menu", "shift+F10"}) {
        keys(key);
        ASSERT_TRUE(eventually([&] { return program_windows().size() == alone + 1; }, 5s)) << key;
        keys("Escape");
        ASSERT_TRUE(eventually([&] { return program_windows().size() == alone; }, 5s)) << key;
        ASSERT_TRUE(settled(main_window));  // a second menu, were one asked for, is up by now
        EXPECT_EQ(program_windows().size(), alone) << key << " opened a second menu";
    }
    exit_by_keys();
}

TEST_F(WithoutAWindowManager, AWindowDestroyedFromOutsideEndsTheProgramAsACloseWould) {
    config_.write("larchfld.ini", "[]\nwindow_top_posn=100\nwindow_left_posn=50\n");
    start_program();
    const xcb_window_t main = wait_for_window("Larchfield v1.0");
    ASSERT_TRUE(eventually([&] { return frame_of(main) == Frame{50, 100, 593, 357}; }, 3s));
    config_.write("larchfld.ini", "[]\n");
    xcb_destroy_window(x_, main);  // as `xdotool windowclose` does
    xcb_flush(x_);
    EXPECT_TRUE(program_.ended(10s));
    EXPECT_EQ(settings()["window_top_posn"], "100");
    EXPECT_EQ(settings()["window_left_posn"], "50");
}

}  // namespace
