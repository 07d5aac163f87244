#pragma once
// Running one of the built console tools as a user runs it.
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace hosttest
{
struct Run
{
    int exitCode = -1;
    juce::MemoryBlock outBytes; // stdout as written
    juce::String out, err;
};

// Runs the program with these arguments in folder cwd (this process's own when
// none is given), stdout and stderr kept apart, and waits for it to end.
inline Run runProgram (const juce::String& program, const juce::StringArray& args, const juce::File& cwd = {})
{
    const auto dir = juce::File::createTempFile ("run");
    dir.createDirectory();
    const auto outFile = dir.getChildFile ("stdout"), errFile = dir.getChildFile ("stderr");

    std::vector<std::string> argv { program.toStdString() };
    for (const auto& a : args)
        argv.push_back (a.toStdString());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back (a.data());
    raw.push_back (nullptr);
    const auto folder = cwd.getFullPathName().toStdString();

    Run r;
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int o = open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (o, STDOUT_FILENO);
        dup2 (e, STDERR_FILENO);
        if (! folder.empty() && chdir (folder.c_str()) != 0)
            _exit (126);
        execv (raw[0], raw.data());
        _exit (127);
    }
    int status = 0;
    if (pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        r.exitCode = WEXITSTATUS (status);
    outFile.loadFileAsData (r.outBytes);
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    dir.deleteRecursively();
    return r;
}
} // namespace hosttest
