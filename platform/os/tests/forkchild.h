#pragma once
// A forked helper process for tests across processes: the child runs a
// function that talks to the test through two pipes, one byte per message.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace testing_support {

class Channel {
public:
    Channel(int in, int out) : in_(in), out_(out) {}
    void Send(char c) const {
        while (::write(out_, &c, 1) < 0) {
        }
    }
    // The next byte, or 0 when the other side has gone.
    char Receive() const {
        char c = 0;
        return ::read(in_, &c, 1) == 1 ? c : 0;
    }

private:
    int in_;
    int out_;
};

class ForkedChild {
public:
    explicit ForkedChild(const std::function<int(const Channel&)>& body) {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            const int rc = body(Channel(toChild[0], toParent[1]));
            ::_exit(rc);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        channel_ = new Channel(toParent[0], toChild[1]);
        in_ = toParent[0];
        out_ = toChild[1];
    }
    ~ForkedChild() {
        Wait();
        delete channel_;
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    void Send(char c) const { channel_->Send(c); }
    char Receive() const { return channel_->Receive(); }
    // Exit code of the child (closing the pipe to it first), -1 when killed.
    int Wait() {
        if (pid_ <= 0) return exitCode_;
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

private:
    pid_t pid_ = 0;
    Channel* channel_ = nullptr;
    int in_ = -1;
    int out_ = -1;
    int exitCode_ = -1;
};

}  // namespace testing_support
