#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Ovelin::NmHost::Testing {

// Encodes one native-messaging frame: 4-byte little-endian length, then the bytes.
std::string frame(std::string_view json);

// Splits a host's output into the texts of its frames; throws when the output
// ends inside a frame.
std::vector<std::string> splitFrames(std::string_view output);

// The built ovelin-nmhost as a child process with its standard input, output and
// error on pipes. Every wait has a deadline, so a host that hangs fails the
// caller instead of blocking it; failures are thrown as std::runtime_error.
class HostProcess {
public:
    struct Exit {
        bool exited = false; // ended by returning from main or exit()
        int status = -1;     // the exit status when exited, else the signal
        std::string output;  // everything written to standard output
        std::string errors;  // everything written to standard error
    };

    // `environment` entries ("NAME=value") replace the inherited ones of the same name.
    explicit HostProcess(const std::vector<std::string>& environment,
                         const std::vector<std::string>& arguments = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Writes bytes to the host's input (while collecting what it writes meanwhile).
    void send(std::string_view bytes);
    // Waits for the next reply frame and returns its text.
    std::string readFrame();
    // Stops reading the host's output, so its writes fail.
    void closeOutput();
    // Ends the host's input.
    void closeInput();
    // Waits for the host to end (without closing its input) and collects the rest.
    Exit waitForExit();
    // Closes the input, then waits for the host to end.
    Exit finish();

    // The whole standard error so far.
    const std::string& errors() const { return m_errors; }

    std::chrono::milliseconds timeout{20000};

private:
    // Moves data between the pipes until `done` holds; throws at the deadline.
    template <typename Done> void pump(std::string_view toWrite, Done done, const char* waitingFor);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_output; // read but not yet taken by readFrame
    std::string m_errors;
    bool m_reaped = false;
    int m_waitStatus = 0;
};

} // namespace Ovelin::NmHost::Testing
