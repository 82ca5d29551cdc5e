#pragma once
// The files that screens on the stack edit as their source, counted
// process-wide, so clearing the output folder before an export never takes
// away a file a tool or the workspace still reads (a result taken "Again" or
// to the workspace lives in that folder).
//
// A screen keeps one QNSourcePathHold and binds it to its source path; the
// count of that path goes up, the previous path's goes down, and the hold
// lets go when the screen goes. Paths are compared as written after making
// them absolute and lexically normal. Thread safe.
#include <memory>
#include <string>

class QNSourcePaths {
public:
    static void retain(const std::string& path);
    static void release(const std::string& path);
    // In use while counted, or while an owner bound to it lives.
    static bool isInUse(const std::string& path);
    // Binds the owner's source to this path (replacing its previous one) for
    // as long as the owner lives: for screens that keep no hold of their own.
    static void bindOwner(const std::shared_ptr<const void>& owner, const std::string& path);
    static long count(const std::string& path);
    // The form paths are counted under.
    static std::string key(const std::string& path);
};

class QNSourcePathHold {
public:
    QNSourcePathHold() = default;
    ~QNSourcePathHold() { bind(""); }
    QNSourcePathHold(const QNSourcePathHold&) = delete;
    QNSourcePathHold& operator=(const QNSourcePathHold&) = delete;

    // Counts this path instead of the previous one; empty counts nothing.
    void bind(const std::string& path);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
