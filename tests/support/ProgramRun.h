#pragma once
// Other programs run from a test as a user runs them: started with this
// process's environment, their output in a log, waited for with a bound.
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace testsupport
{
// Waits for the event, checking every 20 ms, for at most limitMs (generous:
// a loaded machine is slow, and the limit only stops a hang).
template <typename Condition>
bool waitFor (Condition condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

// Starts the program (command[0], a full path) with the given arguments; its
// output goes to log. The process id, or -1.
inline pid_t startProgram (const juce::StringArray& command, const juce::File& log)
{
    // Everything the child needs is made before the fork: it only opens and execs.
    std::vector<const char*> args;
    for (const auto& part : command)
        args.push_back (part.toRawUTF8());
    args.push_back (nullptr);
    const auto logPath = log.getFullPathName();
    const char* logName = logPath.toRawUTF8();

    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = ::open (logName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
        {
            dup2 (out, STDOUT_FILENO);
            dup2 (out, STDERR_FILENO);
        }
        execv (args[0], const_cast<char* const*> (args.data()));
        _exit (127);
    }
    return pid;
}

// Waits up to limitMs for the program to end by itself; true when it did. A
// program still running then is killed, so no test leaves one behind.
inline bool waitForEnd (pid_t pid, int limitMs, int& status)
{
    if (waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, limitMs))
        return true;
    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return false;
}

// Asks the program to end with the signal; true when it ended within limitMs.
inline bool stopProgram (pid_t pid, int signal, int limitMs)
{
    int status = 0;
    kill (pid, signal);
    return waitForEnd (pid, limitMs, status);
}

// Runs the program to its end; false when it had to be killed after limitMs.
inline bool runToEnd (const juce::StringArray& command, const juce::File& log, int limitMs, int& status)
{
    const pid_t pid = startProgram (command, log);
    return pid > 0 && waitForEnd (pid, limitMs, status);
}
} // namespace testsupport
