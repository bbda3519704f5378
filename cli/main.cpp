// orvane-cli: the engine's runs for scripts, over the POSIX file services.
#include "cli/dispatcher.h"
#include "cli/stop_signal.h"
#include "platform/fs/posix_io.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    // A list or map of many lines goes out in large writes, not one a line.
    static char buffer[1 << 16];
    if (!::isatty(STDOUT_FILENO))
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    cli::stopOnSignals();
    // Room for a walk to hold every directory of a deep tree.
    platform::posixio::raiseDescriptorLimit(1 << 16);
    cli::Streams streams;
    streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    const int code = cli::dispatch(std::vector<std::string>(argv + 1, argv + argc), streams);
    if (std::fflush(stdout) != 0) {
        std::perror("orvane-cli: stdout");
        return code == cli::exitOk ? cli::exitFilesFailed : code;
    }
    // Cut short: the summary of what was done is out; the status tells why.
    if (const int signo = cli::cutShortBy())
        return 128 + signo;
    return code;
}
