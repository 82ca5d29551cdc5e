#pragma once
// The library's background work (scans, image and video requests, changes)
// counted, so that the process does not tear down its queues and statics
// under it: at exit, new work is refused and the work under way is waited for
// (10 s at most) before static objects are destroyed. Any thread.
namespace library_activity {

// Registers the exit wait on first use. False once the process is exiting:
// the caller then does not start the work.
bool begin();
void end();
bool isExiting();

// Counts one piece of work for its lifetime.
class Scope {
public:
    Scope() : started_(begin()) {}
    ~Scope() {
        if (started_) end();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool started() const { return started_; }

private:
    bool started_;
};

}  // namespace library_activity
