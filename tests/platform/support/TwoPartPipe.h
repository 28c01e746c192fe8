#pragma once
// A named pipe fed in two parts, as the kernel hands out a long list of records: the first read
// ends short of the end.

#include <string>
#include <thread>

class TwoPartPipe {
public:
    // Creates the pipe at `path` (replacing any file) and feeds it once a reader opens it, within 5 s.
    TwoPartPipe(const std::string& path, std::string first, std::string second);
    ~TwoPartPipe();
    TwoPartPipe(const TwoPartPipe&) = delete;
    TwoPartPipe& operator=(const TwoPartPipe&) = delete;

private:
    std::thread writer_;
};
