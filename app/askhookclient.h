#pragma once

#include <string>

// The client side of the prompt hook, shared by the two small programs that git and ssh run
// for passwords and confirmations. It reaches the running program through the local socket
// named by LARKSPUR_HOOK_CONNECTION, sends one message (a kind byte, the prompt and a NUL byte)
// and reads the answer until the program closes the connection.
//
// Plain POSIX on purpose: these programs start for every prompt and must not bring a toolkit
// along, nor anything that could print an answer where a terminal or a log would keep it.
namespace AskHookClient {

enum class Result {
    Answered,
    Unreachable, // no program to ask (no variable, no socket, nobody listening)
    Cancelled,   // the connection closed without an answer
    TimedOut,    // no answer within the time limit
};

// Kind bytes of the messages.
constexpr char passwordKind = 'P';
constexpr char yesNoKind = 'Y';
constexpr char textKind = 'T';

// How long to wait for the user: LARKSPUR_HOOK_TIMEOUT_MS when set, else five minutes.
int timeoutMilliseconds();

// Asks and waits. An empty answer counts as none: the connection alone cannot tell an empty
// text from a question closed without an answer, and git must stop in that case.
Result ask(char kind, const std::string& prompt, std::string* answer);

// Writes why no answer came to standard error, under the program's name.
void reportFailure(const char* program, Result result);

// Writes all of `text` to standard output, then a line end.
bool printLine(const std::string& text);

} // namespace AskHookClient
