// Larkspur--ask-yesno-hook: the program git runs as GIT_ASK_YESNO with a question as its first
// argument ("Unlink of file '...' failed. Should I try again? (y/n)"). git reads only the exit
// status: 0 is yes, anything else no. So no answer at all (the program cannot be reached, the
// user closes the box, time runs out) is a no as well, with its own status and a line on
// standard error.

#include "askhookclient.h"

#include <string>

int main(int argc, char** argv)
{
    const std::string question = argc > 1 ? argv[1] : "";
    std::string answer;
    const AskHookClient::Result result =
        AskHookClient::ask(AskHookClient::yesNoKind, question, &answer);
    if (result != AskHookClient::Result::Answered) {
        AskHookClient::reportFailure("Larkspur--ask-yesno-hook", result);
        return 2;
    }
    const bool yes = answer == "Y";
    AskHookClient::printLine(yes ? "yes" : "no");
    return yes ? 0 : 1;
}
