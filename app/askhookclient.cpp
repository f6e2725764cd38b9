#include "askhookclient.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace AskHookClient {

namespace {

// The program takes at most this much (kind byte and prompt); a longer prompt is cut.
constexpr std::size_t maximumMessageSize = 64 * 1024;
// More than any answer typed into a box.
constexpr std::size_t maximumAnswerSize = 1024 * 1024;

class Socket
{
public:
    Socket()
        : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd;
};

using Clock = std::chrono::steady_clock;

int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool sendAll(int fd, const std::string& data, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL: a program that went away must not kill us with SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remainingMilliseconds(deadline)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

int timeoutMilliseconds()
{
    if (const char* value = std::getenv("LARKSPUR_HOOK_TIMEOUT_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && milliseconds > 0 && milliseconds < 24L * 3600 * 1000)
            return int(milliseconds);
    }
    return 5 * 60 * 1000;
}

Result ask(char kind, const std::string& prompt, std::string* answer)
{
    answer->clear();
    // When git or ssh is stopped while the user is being asked (the operation cancelled, the
    // program quit), nobody is left to take the answer: end with it, which closes the
    // connection and takes the question back, instead of keeping it on screen for minutes.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return Result::Cancelled;
    const char* name = std::getenv("LARKSPUR_HOOK_CONNECTION");
    if (!name || !*name)
        return Result::Unreachable;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(name) >= sizeof(address.sun_path))
        return Result::Unreachable;
    std::strcpy(address.sun_path, name);

    Socket socket;
    if (socket.fd < 0)
        return Result::Unreachable;
    int connected;
    do {
        connected = ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address),
                              sizeof(address));
    } while (connected < 0 && errno == EINTR);
    if (connected < 0)
        return Result::Unreachable;

    const int timeout = timeoutMilliseconds();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    // A program that takes the connection but reads nothing must not hold us past the limit.
    timeval sendLimit{timeout / 1000, (timeout % 1000) * 1000};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
    std::string message(1, kind);
    message += prompt.substr(0, maximumMessageSize - 1);
    // A NUL ends the message: it cannot occur in a prompt, which comes as a C string.
    message.push_back('\0');
    if (!sendAll(socket.fd, message, deadline))
        return Result::Cancelled;

    // The write side stays open: the program takes a closed connection for a client that has
    // gone and takes its question back.
    char buffer[4096];
    for (;;) {
        const int wait = remainingMilliseconds(deadline);
        if (wait == 0) {
            answer->clear();
            return Result::TimedOut;
        }
        pollfd p{socket.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Result::Cancelled;
        if (ready == 0)
            continue; // the deadline check above ends the loop
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (answer->size() + std::size_t(n) > maximumAnswerSize) {
            answer->clear();
            return Result::Cancelled;
        }
        answer->append(buffer, std::size_t(n));
    }
    return answer->empty() ? Result::Cancelled : Result::Answered;
}

void reportFailure(const char* program, Result result)
{
    const char* why = "";
    switch (result) {
    case Result::Answered:
        return;
    case Result::Unreachable:
        why = "cannot reach Larkspur (LARKSPUR_HOOK_CONNECTION)";
        break;
    case Result::Cancelled:
        why = "no answer given";
        break;
    case Result::TimedOut:
        why = "no answer in time";
        break;
    }
    std::fprintf(stderr, "%s: %s\n", program, why);
}

bool printLine(const std::string& text)
{
    std::string line = text;
    line.push_back('\n');
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += std::size_t(n);
    }
    return true;
}

} // namespace AskHookClient
