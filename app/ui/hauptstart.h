#pragma once
// The start-up and shutdown of the data pool program, and its
// single-instance test: a local socket in the user's runtime folder; a
// second start finds it, asks the first instance to come to the front and
// ends.
#include <QLocalServer>
#include <functional>
#include <memory>
#include <string>

namespace app {

class TSingleInstance {
public:
    // name: the socket's file name inside the runtime folder.
    explicit TSingleInstance(std::string name = "Vendaro2.instance");
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // True when an earlier instance answered (it was asked to come to the
    // front); false when this one is the first and now listens.
    bool AlreadyRunning();
    // What the first instance does when a later one starts.
    std::function<void()> OnActivate;
    // The socket's path (native).
    const std::string& SocketPath() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<QLocalServer> server_;
};

// The program: start-up in its fixed order, the message loop, shutdown.
// Returns the process's exit code.
int Vendaro2Main(int argc, char** argv);

}  // namespace app
