#pragma once
// A named pipe fed in two parts, as the kernel hands out a long list of records: the second part
// is written only once the reader has taken the first, so the first read ends short of the end.

#include <atomic>
#include <string>
#include <thread>

class TwoPartPipe {
public:
    // Creates the pipe at `path` (replacing any file) and feeds it to the first reader that opens it.
    TwoPartPipe(const std::string& path, std::string first, std::string second);
    // Waits for the writer; a pipe nobody opened is opened here so that the writer can end.
    ~TwoPartPipe();
    TwoPartPipe(const TwoPartPipe&) = delete;
    TwoPartPipe& operator=(const TwoPartPipe&) = delete;

    // True once the reader had taken the whole first part before the second was written.
    bool split() const { return split_; }

private:
    std::string path_;
    std::atomic<bool> opened_ = false;
    std::atomic<bool> split_ = false;
    std::thread writer_;
};
