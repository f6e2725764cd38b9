// Larkspur--ask-pass-hook: the program git runs as GIT_ASKPASS and ssh as SSH_ASKPASS. It gets
// the prompt as its first argument and prints the answer on standard output; it exits with 0
// when it has an answer and with another status otherwise, so that git or ssh stop instead of
// going on without one.
//
// The prompt decides the kind of box: ssh's confirmations (an unknown host key: "...(yes/no/
// [fingerprint])?") become yes/no questions answered with "yes" or "no", git's "Username for
// ..." a plain text question, and everything else a hidden password entry (a prompt we do not
// know might ask for a secret).

#include "askhookclient.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* programName = "Larkspur--ask-pass-hook";

char kindOfPrompt(const std::string& prompt)
{
    const char* askpassPrompt = std::getenv("SSH_ASKPASS_PROMPT");
    // "confirm": a question answered by the exit status; "none": a notice ssh takes down by
    // ending us ("Confirm user presence for key ...", touch the security key). Neither asks
    // for a secret, so neither gets a hidden entry.
    if (askpassPrompt
        && (std::strcmp(askpassPrompt, "confirm") == 0 || std::strcmp(askpassPrompt, "none") == 0))
        return AskHookClient::yesNoKind;
    if (prompt.find("(yes/no") != std::string::npos)
        return AskHookClient::yesNoKind;
    if (prompt.compare(0, 8, "Username") == 0)
        return AskHookClient::textKind;
    return AskHookClient::passwordKind;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string prompt = argc > 1 ? argv[1] : "";
    const char kind = kindOfPrompt(prompt);
    std::string answer;
    const AskHookClient::Result result = AskHookClient::ask(kind, prompt, &answer);
    if (result != AskHookClient::Result::Answered) {
        AskHookClient::reportFailure(programName, result);
        return 2;
    }
    if (kind == AskHookClient::yesNoKind) {
        // ssh reads the word for a host key and the exit status for a confirmation.
        const bool yes = answer == "Y";
        AskHookClient::printLine(yes ? "yes" : "no");
        return yes ? 0 : 1;
    }
    return AskHookClient::printLine(answer) ? 0 : 2;
}
