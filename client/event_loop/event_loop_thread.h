#pragma once
// A named thread of the program's own that runs a Qt event loop, for objects that need a loop off
// the GUI thread (a WebSocket read while the window is busy). The thread comes from start_thread,
// so it is registered and has its signal stack; Qt adopts it. Calls posted to it run there in the
// order they were posted. Objects made on the thread as children of context() are deleted there
// when the loop ends, before the thread does.
//
//   EventLoopThread loop("twitch-chat");
//   loop.post([&] { socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, loop.context()); });
//   ...
//   loop.quit();  // after the calls posted before it; the destructor quits and joins
//
// The owner destroys it before anything its calls use goes. Destroyed on its own thread (from one
// of its calls), it leaves the joining to the reaper (core/threads.h); the loop ends once that call
// has returned, and on_finished is not called then.
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QObject;

namespace quillane {

class EventLoopThread {
public:
    // Starts the thread and returns once its loop takes calls. on_finished, when given, runs on the
    // thread after the loop has ended and context() with its children is gone.
    explicit EventLoopThread(std::string name, std::function<void()> on_finished = {});
    ~EventLoopThread();
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    // Queues fn to run on the thread; false (fn not run) once quit() was called.
    bool post(std::function<void()> fn);
    // Runs fn on the thread and waits for it; at once when called there. False when fn did not run
    // (quit() was called first).
    bool call(const std::function<void()>& fn);
    // Ends the loop once the calls posted before have run; later calls are refused. Any thread, any
    // number of times.
    void quit();
    // Waits until the thread has ended (never from the thread itself).
    void join();

    // The calling thread is this one.
    bool on_thread() const;
    // The loop has ended.
    bool finished() const;
    // Lives on the thread while the loop runs (null after); a parent for the objects made there.
    QObject* context() const;

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
    std::thread thread_;
};

}  // namespace quillane
