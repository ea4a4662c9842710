#pragma once
// Failure paths of multi-step operations.
//
// - TStepGuard runs every step of a close or release path, keeps the first
//   failure and raises it at the end, so that no step is given up because an
//   earlier one failed.
// - TOnFailure undoes a step when the scope is left by an error, unless it
//   has been dismissed:
//
//       TOnFailure closeAgain([&] { created->Close(true); });
//       created->StartTransaction();
//       closeAgain.Dismiss();
//
// Only an undo that runs while an error is already on its way may drop its
// own error; on the normal path every error passes on.
#include <exception>
#include <utility>

namespace korund {

class TStepGuard {
public:
    template <typename F>
    void Run(F&& step) {
        try {
            step();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    // Whether a step has failed so far.
    bool Failed() const { return static_cast<bool>(first_); }
    // Keeps a failure caught elsewhere as if a step had raised it.
    void Keep(std::exception_ptr failure) {
        if (!first_) first_ = std::move(failure);
    }
    void Rethrow() {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

template <typename F>
class TOnFailure {
public:
    explicit TOnFailure(F undo) : undo_(std::move(undo)), exceptions_(std::uncaught_exceptions()) {}
    ~TOnFailure() {
        if (armed_ && std::uncaught_exceptions() > exceptions_) {
            try {
                undo_();
            } catch (...) {
                // The error on its way is the one that counts.
            }
        }
    }
    TOnFailure(const TOnFailure&) = delete;
    TOnFailure& operator=(const TOnFailure&) = delete;

    void Dismiss() { armed_ = false; }

private:
    F undo_;
    int exceptions_;
    bool armed_ = true;
};

// Sets a re-entry guard for the length of a scope and clears it on every
// path.
class TGuardFlag {
public:
    explicit TGuardFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~TGuardFlag() { flag_ = false; }
    TGuardFlag(const TGuardFlag&) = delete;
    TGuardFlag& operator=(const TGuardFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace korund
